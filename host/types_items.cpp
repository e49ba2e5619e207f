// Game-data fields of projectiles, ammunition and form lists.
#include "gamedata_fields.h"

namespace gamedata::detail
{
	namespace
	{

		// Runs while the variable is initialized and registers three record types. Each block has
		// its own T and its own vector, so no field can slip from one type to the next.
		const bool itemsFieldsRegistered = [] {
			{
				using T = RE::BGSProjectile;
				std::vector<Field> f;
				f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
				f.push_back(MakeField<T>("speed", [](T& x) -> auto& { return x.data.speed; }));
				f.push_back(MakeField<T>("range", [](T& x) -> auto& { return x.data.range; }));
				f.push_back(MakeField<T>("gravity", [](T& x) -> auto& { return x.data.gravity; }));
				f.push_back(MakeField<T>("projectileFlags", [](T& x) -> auto& { return x.data.flags; }));
				// The member is called types although the field name is singular; the name in
				// quotes is what MakeField receives.
				f.push_back(MakeField<T>("projectileType", [](T& x) -> auto& { return x.data.types; }));
				f.push_back(MakeField<T>("explosion", [](T& x) -> auto& { return x.data.explosion; }));
				f.push_back(MakeField<T>("sound", [](T& x) -> auto& { return x.data.sound; }));
				AddModelFields<T>(f);
				RegisterFields(T::kType, std::move(f));
			}
			{
				using T = RE::TESAmmo;
				std::vector<Field> f;
				f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
				f.push_back(MakeField<T>("damage", [](T& x) -> auto& { return x.data.damage; }));
				f.push_back(MakeField<T>("projectile", [](T& x) -> auto& { return x.data.projectile; }));
				f.push_back(MakeField<T>("ammoFlags", [](T& x) -> auto& { return x.data.flags; }));
				f.push_back(MakeField<T>("weight", [](T& x) -> auto& { return x.weight; }));
				f.push_back(MakeField<T>("value", [](T& x) -> auto& { return x.value; }));
				// Returns the keyword-list part of the ammunition; plain auto& would yield the
				// whole TESAmmo.
				f.push_back(MakeField<T>("keywords", [](T& x) -> RE::KeywordList& { return x; }));
				AddModelFields<T>(f);
				RegisterFields(T::kType, std::move(f));
			}
			{
				using T = RE::BGSListForm;
				std::vector<Field> f;
				// A form list gets this one field, and the accessor hands out the record's own
				// array by reference.
				f.push_back(MakeField<T>("forms", [](T& x) -> auto& { return x.forms; }));
				RegisterFields(T::kType, std::move(f));
			}
			return true;
		}();
	}
}
