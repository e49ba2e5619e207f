// Game-data fields of weapons and the records only weapons refer to.
#include <cstdint>

#include "RE/Weapon.h"
#include "gamedata_fields.h"

namespace gamedata::detail
{
	namespace
	{
		using W = RE::TESObjectWEAP;
	}

	// Beside the value kinds of every type, so that the field tables find them.
	struct RangedDataRef
	{
		// A reference to the weapon's own pointer, so that ReadValue can replace or clear it
		// although it takes this struct by value.
		RE::WeaponRangedData*& ref;
	};
	struct DestructibleDataRef
	{
		// Bound to the pointer in the weapon, as in RangedDataRef: assigning here changes the
		// weapon.
		RE::DestructibleObjectData*& ref;
	};
	struct ModelAddons
	{
		// The part of the weapon that holds the entry pointer and its count; the two must agree,
		// since WriteValue trusts the count.
		RE::ModelComponent& model;
	};

	// Null takes the ranged data away. An object is read into a new block, so the value stands for
	// the whole: a key left out does not keep the number of the earlier block.
	void ReadValue(RangedDataRef r, Value& v, const Context& ctx, const char* name)
	{
		if (v.IsNull()) {
			r.ref = nullptr;
			return;
		}
		auto* data = HeapNew<RE::WeaponRangedData>(ctx, name);
		ReadKeys(v, ctx, name,
			{ { "projectileOverride", [&](Value& x) { ReadValue(data->projectileOverride, x, ctx, "projectileOverride"); } },
				{ "sightFOV", [&](Value& x) { ReadValue(data->sightFOV, x, ctx, "sightFOV"); } },
				{ "fireRate", [&](Value& x) { ReadValue(data->fireRate, x, ctx, "fireRate"); } },
				{ "numProjectiles", [&](Value& x) { ReadValue(data->numProjectiles, x, ctx, "numProjectiles"); } } });
		// Attached only after ReadKeys has returned. If a key reader throws, the weapon still
		// points to what it had before.
		r.ref = data;
	}
	// Uses the same four keys as the reader, and null for a weapon without ranged data, so both
	// forms can be read back.
	json WriteValue(const RangedDataRef& r)
	{
		if (!r.ref) {
			return nullptr;
		}
		return { { "projectileOverride", FormRefJson(r.ref->projectileOverride) }, { "sightFOV", FloatJson(r.ref->sightFOV) },
			{ "fireRate", FloatJson(r.ref->fireRate) }, { "numProjectiles", r.ref->numProjectiles } };
	}

	void ReadValue(DestructibleDataRef r, Value& v, const Context& ctx, const char* name)
	{
		if (v.IsNull()) {
			r.ref = nullptr;
			return;
		}
		// Filled apart from the weapon for the same reason as ranged data: a failing key must not
		// leave a half-read block attached.
		auto* data = HeapNew<RE::DestructibleObjectData>(ctx, name);
		ReadKeys(v, ctx, name,
			{ { "health", [&](Value& x) { ReadValue(data->health, x, ctx, "health"); } },
				{ "numStages", [&](Value& x) { ReadValue(data->numStages, x, ctx, "numStages"); } } });
		r.ref = data;
	}
	// The null check comes first because the members are read through the pointer.
	json WriteValue(const DestructibleDataRef& r)
	{
		if (!r.ref) {
			return nullptr;
		}
		return { { "health", r.ref->health }, { "numStages", r.ref->numStages } };
	}

	// Replaces the whole list. The length is checked before the model is touched, so a value of
	// the wrong shape leaves the old entries in place.
	void ReadValue(ModelAddons r, Value& v, const Context& ctx, const char* name)
	{
		// The limit is that of numAddons, which has 16 bits: 65535 items fit, while a count of
		// 65536 would be cast to 0 below.
		const auto count = ItemCount(v, UINT16_MAX);
		if (!count) {
			// The count is dereferenced right after this, so the code relies on MustBe throwing
			// and not returning.
			MustBe(ctx, name, fmt::format("a list of at most {} integers", UINT16_MAX));
		}
		// Pointer and count are emptied together before anything is allocated. An exception
		// further down then leaves an empty list, not a count that belongs to other entries. An
		// empty input list ends here, with null and 0.
		r.model.addons = nullptr;
		r.model.numAddons = 0;
		if (*count == 0) {
			return;
		}
		auto* entries = HeapBlock<RE::ModelAddonEntry>(*count, ctx, name);
		std::size_t i = 0;
		// Items are stored in the order visited: [3, 7] gives entries[0] = 3 and entries[1] = 7.
		// The block has exactly the counted number of slots, so the visit must yield no more items
		// than ItemCount reported.
		v.ForEachItem([&](Value& item) { entries[i++] = Integer<RE::ModelAddonEntry>(item, ctx, name); });
		r.model.addons = entries;
		// The cast loses nothing, because the count was limited to UINT16_MAX above.
		r.model.numAddons = static_cast<std::uint16_t>(*count);
	}
	json WriteValue(const ModelAddons& r)
	{
		// Starts as an array so that a model without entries gives [] and not null, which the
		// reader takes as a list of length 0.
		json out = json::array();
		const auto* entries = static_cast<const RE::ModelAddonEntry*>(r.model.addons);
		// With the largest count, 65535, the index stops at 65535 and still fits its type, so the
		// loop ends.
		for (std::uint16_t i = 0; i < r.model.numAddons; ++i) {
			out.push_back(entries[i]);
		}
		return out;
	}

	namespace
	{
		// Runs during static initialisation. Each accessor returns either a reference to a member,
		// whose type picks the conversion, or a small wrapper where the member's type alone does
		// not say how to read it.
		const bool weaponFieldsRegistered = [] {
			std::vector<Field> f;
			// The accessor parameter is generic because every lambda has its own type, and
			// MakeField needs that type to learn what the field returns.
			auto add = [&f](const char* name, auto access) { f.push_back(MakeField<W>(name, access)); };
			add("name", [](W& x) -> auto& { return x.fullName; });
			add("description", [](W& x) -> auto& { return x.description; });
			add("descriptionChunkOffset", [](W& x) -> auto& { return x.descriptionChunkOffset; });
			// The return type is spelled out to select the keyword base of the weapon; auto& would
			// give the weapon itself.
			add("keywords", [](W& x) -> RE::KeywordList& { return x; });
			add("damage", [](W& x) -> auto& { return x.attackDamage; });
			add("weight", [](W& x) -> auto& { return x.weight; });
			add("value", [](W& x) -> auto& { return x.value; });
			add("enchantment", [](W& x) -> auto& { return x.formEnchanting; });
			add("enchantmentAmount", [](W& x) -> auto& { return x.amountofEnchantment; });
			add("enchantmentCastingType", [](W& x) -> auto& { return x.castingType; });
			// Weapon data.
			add("speed", [](W& x) -> auto& { return x.data.speed; });
			add("reach", [](W& x) -> auto& { return x.data.reach; });
			add("rangeMin", [](W& x) -> auto& { return x.data.minRange; });
			add("rangeMax", [](W& x) -> auto& { return x.data.maxRange; });
			add("animationAttackMult", [](W& x) -> auto& { return x.data.animationAttackMult; });
			add("stagger", [](W& x) -> auto& { return x.data.stagger; });
			add("hitBehavior", [](W& x) -> auto& { return x.data.hitBehavior; });
			add("skill", [](W& x) -> auto& { return x.data.skill; });
			add("resist", [](W& x) -> auto& { return x.data.resist; });
			add("weaponFlags", [](W& x) -> auto& { return x.data.flags; });
			add("weaponFlags2", [](W& x) -> auto& { return x.data.flags2; });
			add("vatsChance", [](W& x) -> auto& { return x.data.vatsChance; });
			add("attackAnimation", [](W& x) -> auto& { return x.data.attackAnimation; });
			add("animationType", [](W& x) -> auto& { return x.data.animationType; });
			// Returned by value, since the wrapper is a temporary; the reference inside it still
			// leads to the weapon's pointer.
			add("rangedData", [](W& x) { return RangedDataRef{ x.data.rangedData }; });
			// Critical data.
			add("critDamage", [](W& x) -> auto& { return x.criticalData.damage; });
			add("critPercentMult", [](W& x) -> auto& { return x.criticalData.prcntMult; });
			add("critFlags", [](W& x) -> auto& { return x.criticalData.flags; });
			// The form type goes along with the pointer here, whereas the sounds and other forms
			// below are given as plain members.
			add("critEffect", [](W& x) { return TypedFormRef{ x.criticalData.effect, RE::FormType::Spell }; });
			// Bounds.
			add("minX", [](W& x) -> auto& { return x.boundData.minX; });
			add("minY", [](W& x) -> auto& { return x.boundData.minY; });
			add("minZ", [](W& x) -> auto& { return x.boundData.minZ; });
			add("maxX", [](W& x) -> auto& { return x.boundData.maxX; });
			add("maxY", [](W& x) -> auto& { return x.boundData.maxY; });
			add("maxZ", [](W& x) -> auto& { return x.boundData.maxZ; });
			// Sounds.
			add("attackSound", [](W& x) -> auto& { return x.attackSound; });
			add("attackSound2D", [](W& x) -> auto& { return x.attackSound2D; });
			add("attackLoopSound", [](W& x) -> auto& { return x.attackLoopSound; });
			add("attackFailSound", [](W& x) -> auto& { return x.attackFailSound; });
			add("idleSound", [](W& x) -> auto& { return x.idleSound; });
			add("equipSound", [](W& x) -> auto& { return x.equipSound; });
			add("unequipSound", [](W& x) -> auto& { return x.unequipSound; });
			add("pickupSound", [](W& x) -> auto& { return x.pickupSound; });
			add("putdownSound", [](W& x) -> auto& { return x.putdownSound; });
			add("soundLevel", [](W& x) -> auto& { return x.soundLevel; });
			// Other forms.
			add("impactDataSet", [](W& x) -> auto& { return x.impactDataSet; });
			add("blockBashImpactDataSet", [](W& x) -> auto& { return x.blockBashImpactDataSet; });
			add("altBlockMaterialType", [](W& x) -> auto& { return x.altBlockMaterialType; });
			add("equipSlot", [](W& x) -> auto& { return x.equipSlot; });
			add("firstPersonModel", [](W& x) -> auto& { return x.firstPersonModelObject; });
			add("templateWeapon", [](W& x) -> auto& { return x.templateWeapon; });
			add("destructibleData", [](W& x) { return DestructibleDataRef{ x.destructibleData }; });
			add("messageIcon", [](W& x) -> auto& { return x.messageIcon; });
			// Model.
			AddModelFields<W>(f);
			// Binds the wrapper to the weapon's model base, the same object whose other fields
			// AddModelFields has just added.
			add("modelAddons", [](W& x) { return ModelAddons{ x }; });
			// The vector is moved away, so fields must be added before this call.
			RegisterFields(W::kType, std::move(f));
			return true;
		}();
	}
}
