// REFERENCE ONLY, not used by the host: the fields of books, miscellaneous
// items and soul gems that the generated games write, so that the reference
// loader reads the same games as the host's.
#include "RE/Items.h"
#include "fields.h"

namespace reference_loader::detail
{
	namespace
	{
		// What a book teaches: {"skill": number} or {"spell": identifier or null}.
		struct Teaches
		{
			RE::BookTeaches& teaches;
		};

		void ReadValue(Teaches ref, const json& v, const Context& ctx, const char* name)
		{
			ReadKeys(v, ctx, name,
				{ { "spell", [&](const json& x) { ref.teaches.SetSpell(static_cast<RE::SpellItem*>(FormRef(x, ctx, "spell", FormType::Spell))); } },
					{ "skill", [&](const json& x) { ref.teaches.SetSkill(Integer<std::int32_t>(x, ctx, "skill")); } } });
		}

		template <class T>
		void AddItemFields(std::vector<Field>& f)
		{
			f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
			f.push_back(MakeField<T>("weight", [](T& x) -> auto& { return x.weight; }));
			f.push_back(MakeField<T>("value", [](T& x) -> auto& { return x.value; }));
			f.push_back(MakeField<T>("keywords", [](T& x) -> RE::KeywordList& { return x; }));
			AddModelFields<T>(f);
		}

		const bool booksFieldsRegistered = [] {
			{
				using T = RE::TESObjectBOOK;
				std::vector<Field> f;
				AddItemFields<T>(f);
				f.push_back(MakeField<T>("bookFlags", [](T& x) -> auto& { return x.data.flags; }));
				f.push_back(MakeField<T>("bookType", [](T& x) -> auto& { return x.data.type; }));
				f.push_back(MakeField<T>("teaches", [](T& x) { return Teaches{ x.data.teaches }; }));
				RegisterFields(T::kType, std::move(f));
			}
			{
				using T = RE::TESObjectMISC;
				std::vector<Field> f;
				AddItemFields<T>(f);
				RegisterFields(T::kType, std::move(f));
			}
			{
				using T = RE::TESSoulGem;
				std::vector<Field> f;
				AddItemFields<T>(f);
				f.push_back(MakeField<T>("soulCapacity", [](T& x) -> auto& { return x.soulCapacity; }));
				f.push_back(MakeField<T>("currentSoul", [](T& x) -> auto& { return x.currentSoul; }));
				RegisterFields(T::kType, std::move(f));
			}
			return true;
		}();
	}
}
