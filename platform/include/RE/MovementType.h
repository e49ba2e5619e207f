#pragma once
// Movement types: the speeds an actor walks, runs and turns with.
#include <cstddef>
#include <cstdint>

#include "RE/GameForm.h"
#include "platform/api.h"

namespace RE
{
	class PLATFORM_API BGSMovementType : public GameForm
	{
	public:
		static constexpr FormType kType = FormType::MovementType;

		// The speeds in the order the record keeps them; the rotations in radians.
		enum Speed : std::size_t
		{
			kLeftWalk,
			kLeftRun,
			kRightWalk,
			kRightRun,
			kForwardWalk,
			kForwardRun,
			kBackWalk,
			kBackRun,
			kRotateInPlaceWalk,
			kRotateInPlaceRun,
			kRotateWhileMovingRun,
			kSpeedCount
		};

		BGSMovementType() noexcept :
			GameForm(kType) {}
		~BGSMovementType() override;

		struct Data
		{
			float speeds[kSpeedCount]{};
		} data;
	};
}
