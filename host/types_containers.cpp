// Game-data fields of containers.
#include "RE/Container.h"
#include "gamedata_fields.h"

namespace gamedata::detail
{
	namespace
	{
		const bool containersFieldsRegistered = [] {
			using T = RE::TESObjectCONT;
			std::vector<Field> f;
			f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
			// The wrapper is built on the spot from the container, so it is returned by value and
			// not through auto&.
			f.push_back(MakeField<T>("inventory", [](T& x) { return Inventory{ x }; }));
			RegisterFields(T::kType, std::move(f));
			return true;
		}();
	}
}
