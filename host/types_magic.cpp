// Game-data fields of magic effects, spells and scrolls.
#include "RE/Magic.h"
#include "gamedata_magic.h"

namespace gamedata::detail
{
	namespace
	{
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
				using T = RE::EffectSetting;
				std::vector<Field> f;
				f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
				f.push_back(MakeField<T>("keywords", [](T& x) -> RE::KeywordList& { return x; }));
				f.push_back(MakeField<T>("effectFlags", [](T& x) -> auto& { return x.data.flags; }));
				f.push_back(MakeField<T>("baseCost", [](T& x) -> auto& { return x.data.baseCost; }));
				f.push_back(MakeField<T>("primaryActorValue", [](T& x) -> auto& { return x.data.primaryAV; }));
				f.push_back(MakeField<T>("secondActorValue", [](T& x) -> auto& { return x.data.secondaryAV; }));
				f.push_back(MakeField<T>("magicSkill", [](T& x) -> auto& { return x.data.magicSkill; }));
				f.push_back(MakeField<T>("minimumSkill", [](T& x) -> auto& { return x.data.minimumSkill; }));
				f.push_back(MakeField<T>("castingType", [](T& x) -> auto& { return x.data.castingType; }));
				RegisterFields(T::kType, std::move(f));
			}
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
				f.push_back(MakeField<T>("weight", [](T& x) -> auto& { return x.weight; }));
				f.push_back(MakeField<T>("value", [](T& x) -> auto& { return x.value; }));
				AddModelFields<T>(f);
				RegisterFields(T::kType, std::move(f));
			}
			return true;
		}();
	}
}
