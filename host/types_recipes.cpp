// Game-data fields of crafting recipes.
#include "RE/ConstructibleObject.h"
#include "gamedata_fields.h"

namespace gamedata::detail
{
	namespace
	{
		// The field table is built while this constant is initialised, before any code asks for it
		// by name; the returned bool only gives the initialiser a value.
		const bool recipesFieldsRegistered = [] {
			using T = RE::BGSConstructibleObject;
			std::vector<Field> f;
			f.push_back(MakeField<T>("requiredItems", [](T& x) { return Inventory{ x.requiredItems }; }));
			// Without the trailing auto& the lambda would return a copy instead of the record's
			// member.
			f.push_back(MakeField<T>("createdObject", [](T& x) -> auto& { return x.createdObject; }));
			f.push_back(MakeField<T>("createdCount", [](T& x) -> auto& { return x.createdCount; }));
			f.push_back(MakeField<T>("workbenchKeyword", [](T& x) -> auto& { return x.workbenchKeyword; }));
			RegisterFields(T::kType, std::move(f));
			return true;
		}();
	}
}
