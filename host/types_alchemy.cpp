// Game-data fields of enchantments, ingestibles and ingredients.
#include "RE/Alchemy.h"
#include "gamedata_magic.h"

namespace gamedata::detail
{
	namespace
	{
		// Adds what ingestibles and ingredients have in common, so each needs just one call below.
		// T must have weight and value members and suit both the magic-item and the model helper.
		template <class T>
		void AddAlchemyFields(std::vector<Field>& f)
		{
			AddMagicItemFields<T>(f);
			f.push_back(MakeField<T>("weight", [](T& x) -> auto& { return x.weight; }));
			f.push_back(MakeField<T>("value", [](T& x) -> auto& { return x.value; }));
			AddModelFields<T>(f);
		}

		// The lambda runs when this variable is initialized, so registration is a side effect of
		// initialization. Each block builds its own vector and moves it out.
		const bool alchemyFieldsRegistered = [] {
			{
				using T = RE::EnchantmentItem;
				std::vector<Field> f;
				// Enchantments start from the magic-item fields alone and not from
				// AddAlchemyFields, so this block adds no weight or value.
				AddMagicItemFields<T>(f);
				f.push_back(MakeField<T>("spellType", [](T& x) -> auto& { return x.spellType; }));
				f.push_back(MakeField<T>("cost", [](T& x) -> auto& { return x.data.costOverride; }));
				f.push_back(MakeField<T>("enchantmentFlags", [](T& x) -> auto& { return x.data.flags; }));
				f.push_back(MakeField<T>("enchantmentAmount", [](T& x) -> auto& { return x.data.enchantmentAmount; }));
				f.push_back(MakeField<T>("chargeTime", [](T& x) -> auto& { return x.data.chargeTime; }));
				RegisterFields(T::kType, std::move(f));
			}
			{
				using T = RE::AlchemyItem;
				std::vector<Field> f;
				AddAlchemyFields<T>(f);
				RegisterFields(T::kType, std::move(f));
			}
			{
				using T = RE::IngredientItem;
				std::vector<Field> f;
				AddAlchemyFields<T>(f);
				RegisterFields(T::kType, std::move(f));
			}
			return true;
		}();
	}
}
