// REFERENCE ONLY, not used by the host: the fields of containers that the
// generated games write, so that the reference loader reads the same games
// as the host's.
#include "RE/Container.h"
#include "fields.h"

namespace reference_loader::detail
{
	namespace
	{
		const bool containersFieldsRegistered = [] {
			using T = RE::TESObjectCONT;
			std::vector<Field> f;
			f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
			f.push_back(MakeField<T>("inventory", [](T& x) { return Inventory{ x }; }));
			RegisterFields(T::kType, std::move(f));
			return true;
		}();
	}
}
