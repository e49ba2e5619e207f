// REFERENCE ONLY, not used by the host: the fields of crafting recipes that
// the generated games write, so that the reference loader reads the same
// games as the host's.
#include "RE/ConstructibleObject.h"
#include "fields.h"

namespace reference_loader::detail
{
	namespace
	{
		const bool recipesFieldsRegistered = [] {
			using T = RE::BGSConstructibleObject;
			std::vector<Field> f;
			f.push_back(MakeField<T>("requiredItems", [](T& x) { return Inventory{ x.requiredItems }; }));
			f.push_back(MakeField<T>("createdObject", [](T& x) -> auto& { return x.createdObject; }));
			f.push_back(MakeField<T>("createdCount", [](T& x) -> auto& { return x.createdCount; }));
			f.push_back(MakeField<T>("workbenchKeyword", [](T& x) -> auto& { return x.workbenchKeyword; }));
			RegisterFields(T::kType, std::move(f));
			return true;
		}();
	}
}
