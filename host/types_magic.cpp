// Game-data fields of spells and scrolls (magic effects: types_magic_effect.cpp).
#include "RE/Magic.h"
#include "gamedata_magic.h"

namespace gamedata::detail
{
	namespace
	{
		// The fields of both spells and scrolls. T needs a data member with the cost, flags,
		// charge time and perk, and an equipSlot beside it.
		template <class T>
		void AddSpellFields(std::vector<Field>& f)
		{
			AddMagicItemFields<T>(f);
			f.push_back(MakeField<T>("cost", [](T& x) -> auto& { return x.data.costOverride; }));
			f.push_back(MakeField<T>("spellFlags", [](T& x) -> auto& { return x.data.flags; }));
			f.push_back(MakeField<T>("chargeTime", [](T& x) -> auto& { return x.data.chargeTime; }));
			f.push_back(MakeField<T>("castingPerk", [](T& x) -> auto& { return x.data.castingPerk; }));
			f.push_back(MakeField<T>("equipSlot", [](T& x) -> auto& { return x.equipSlot; }));
		}

		const bool magicFieldsRegistered = [] {
			{
				using T = RE::SpellItem;
				std::vector<Field> f;
				AddSpellFields<T>(f);
				RegisterFields(T::kType, std::move(f));
			}
			{
				using T = RE::ScrollItem;
				std::vector<Field> f;
				AddSpellFields<T>(f);
				// Weight, value and model are added for scrolls here and not in AddSpellFields,
				// because that template is also instantiated for SpellItem, whose block adds none
				// of them.
				f.push_back(MakeField<T>("weight", [](T& x) -> auto& { return x.weight; }));
				f.push_back(MakeField<T>("value", [](T& x) -> auto& { return x.value; }));
				AddModelFields<T>(f);
				RegisterFields(T::kType, std::move(f));
			}
			return true;
		}();
	}
}
