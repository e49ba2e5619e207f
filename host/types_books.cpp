// Game-data fields of books, miscellaneous items and soul gems.
#include "RE/Items.h"
#include "gamedata_fields.h"

namespace gamedata::detail
{
	namespace
	{
		// What a book teaches: {"spell": identifier or null} or {"skill": number}.
		struct Teaches
		{
			// A reference into the book's data, so the setters called by ReadValue change the
			// record itself and not a copy.
			RE::BookTeaches& teaches;
		};

		// Accepts exactly one of the two keys. Each key's reader stores its value and raises the
		// count, and the count is judged after both had their chance: {} ends with 0 and an object
		// with both keys with 2, and either is reported through MustBe.
		void ReadValue(Teaches ref, Value& v, const Context& ctx, const char* name)
		{
			int kinds = 0;
			ReadKeys(v, ctx, name,
				{ { "spell",
					  [&](Value& x) {
						  ++kinds;
						  // The static_cast relies on FormRef being asked for FormType::Spell; the
						  // two types must be changed together.
						  ref.teaches.SetSpell(static_cast<RE::SpellItem*>(FormRef(x, ctx, "spell", FormType::Spell)));
					  } },
					{ "skill", [&](Value& x) {
						 ++kinds;
						 ref.teaches.SetSkill(Integer<std::int32_t>(x, ctx, "skill"));
					 } } });
			if (kinds != 1) {
				MustBe(ctx, name, "an object with either spell or skill");
			}
		}
		json WriteValue(const Teaches& ref)
		{
			// HoldsSpell decides which alternative is read, and a single key is written, which is
			// the shape ReadValue demands.
			if (ref.teaches.HoldsSpell()) {
				return { { "spell", FormRefJson(ref.teaches.Spell()) } };
			}
			return { { "skill", ref.teaches.Skill() } };
		}

		// The fields books, miscellaneous items and soul gems share.
		template <class T>
		void AddItemFields(std::vector<Field>& f)
		{
			f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
			f.push_back(MakeField<T>("weight", [](T& x) -> auto& { return x.weight; }));
			f.push_back(MakeField<T>("value", [](T& x) -> auto& { return x.value; }));
			// The spelled-out return type picks the keyword-list part of the record; with auto&
			// the accessor would return the whole record.
			f.push_back(MakeField<T>("keywords", [](T& x) -> RE::KeywordList& { return x; }));
			f.push_back(MakeField<T>("pickupSound", [](T& x) -> auto& { return x.pickupSound; }));
			f.push_back(MakeField<T>("putdownSound", [](T& x) -> auto& { return x.putdownSound; }));
			AddModelFields<T>(f);
		}

		const bool booksFieldsRegistered = [] {
			{
				using T = RE::TESObjectBOOK;
				std::vector<Field> f;
				AddItemFields<T>(f);
				f.push_back(MakeField<T>("bookFlags", [](T& x) -> auto& { return x.data.flags; }));
				f.push_back(MakeField<T>("bookType", [](T& x) -> auto& { return x.data.type; }));
				// Returned by value because the wrapper is a temporary; the reference inside it
				// still points into the record. Its type selects the ReadValue and WriteValue
				// above.
				f.push_back(MakeField<T>("teaches", [](T& x) { return Teaches{ x.data.teaches }; }));
				f.push_back(MakeField<T>("inventoryArt", [](T& x) -> auto& { return x.inventoryModel; }));
				f.push_back(MakeField<T>("minX", [](T& x) -> auto& { return x.minX; }));
				f.push_back(MakeField<T>("minY", [](T& x) -> auto& { return x.minY; }));
				f.push_back(MakeField<T>("minZ", [](T& x) -> auto& { return x.minZ; }));
				f.push_back(MakeField<T>("maxX", [](T& x) -> auto& { return x.maxX; }));
				f.push_back(MakeField<T>("maxY", [](T& x) -> auto& { return x.maxY; }));
				f.push_back(MakeField<T>("maxZ", [](T& x) -> auto& { return x.maxZ; }));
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
				// Soul gems add their two soul fields on top of the shared ones; miscellaneous
				// items have the shared ones alone.
				AddItemFields<T>(f);
				f.push_back(MakeField<T>("soulCapacity", [](T& x) -> auto& { return x.soulCapacity; }));
				f.push_back(MakeField<T>("currentSoul", [](T& x) -> auto& { return x.currentSoul; }));
				RegisterFields(T::kType, std::move(f));
			}
			return true;
		}();
	}
}
