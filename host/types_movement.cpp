// Game-data fields of movement types.
#include "RE/MovementType.h"
#include "gamedata_fields.h"

namespace gamedata::detail
{
	namespace
	{
		// In the order of RE::BGSMovementType::Speed.
		constexpr const char* kSpeedNames[] = { "leftWalk", "leftRun", "rightWalk", "rightRun", "forwardWalk", "forwardRun", "backWalk",
			"backRun", "rotateInPlaceWalk", "rotateInPlaceRun", "rotateWhileMovingRun" };
		// A name's position is also its index in data.speeds. This catches a missing or extra
		// name, but not two that are swapped.
		static_assert(std::size(kSpeedNames) == RE::BGSMovementType::kSpeedCount);

		const bool movementFieldsRegistered = [] {
			using T = RE::BGSMovementType;
			std::vector<Field> f;
			for (std::size_t i = 0; i < std::size(kSpeedNames); ++i) {
				// i is captured by value because the accessor outlives the loop step. With i = 4,
				// "forwardWalk" reads speeds[4].
				f.push_back(MakeField<T>(kSpeedNames[i], [i](T& x) -> float& { return x.data.speeds[i]; }));
			}
			RegisterFields(T::kType, std::move(f));
			return true;
		}();
	}
}
