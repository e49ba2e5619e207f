// REFERENCE ONLY, not used by the host: the game-data loader as the host had
// it before it read the file straight into forms (an nlohmann-json document of
// the whole file, then the forms built from it through the field tables). Kept
// unchanged but for its namespace and the dump it had, as the reference of the
// loader's figures in bench/loader_bench.cpp.
// Game-data fields of weapons and the records only weapons refer to.
#include <cstdint>
#include <new>

#include "RE/Magic.h"
#include "RE/Weapon.h"
#include "fields.h"

namespace reference_loader::detail
{
	namespace
	{
		using W = RE::TESObjectWEAP;

		// A record the weapon points at, on the game heap.
		template <class T>
		T* NewHeapRecord()
		{
			// Gets raw memory from the game's allocator and constructs the record in place, since
			// a plain new would take it from another heap. T() runs on the block, so members that
			// no key sets keep their constructed values.
			void* block = RE::GameHeapAllocate(sizeof(T));
			if (!block) {
				// This helper gets no context, so the message names neither the form nor the
				// field.
				throw Error("the game heap has no block");
			}
			return new (block) T();
		}
	}

	// Beside the value kinds of every type, so that the field tables find them.
	struct RangedDataRef
	{
		// A reference to the weapon's pointer, not to the record, so that ReadValue can set it to
		// null or to a new record.
		RE::WeaponRangedData*& ref;
	};
	struct DestructibleDataRef
	{
		RE::DestructibleObjectData*& ref;
	};
	struct ModelAddons
	{
		// The whole model component, because the addon pointer and its count have to change
		// together.
		RE::ModelComponent& model;
	};

	void ReadValue(RangedDataRef r, const json& v, const Context& ctx, const char* name)
	{
		// A JSON null means that the weapon has no ranged data, which differs from an object that
		// sets nothing: that one still gives the weapon a constructed record.
		if (v.is_null()) {
			r.ref = nullptr;
			return;
		}
		auto* data = NewHeapRecord<RE::WeaponRangedData>();
		// Each callback writes to the new record and passes its own key as the name, so that an
		// error can point to the inner key rather than to the whole "rangedData" value.
		ReadKeys(v, ctx, name,
			{ { "projectileOverride", [&](const json& x) { ReadValue(data->projectileOverride, x, ctx, "projectileOverride"); } },
				{ "sightFOV", [&](const json& x) { ReadValue(data->sightFOV, x, ctx, "sightFOV"); } },
				{ "fireRate", [&](const json& x) { ReadValue(data->fireRate, x, ctx, "fireRate"); } },
				{ "numProjectiles", [&](const json& x) { ReadValue(data->numProjectiles, x, ctx, "numProjectiles"); } } });
		// Stored last: if a value fails to read, the exception leaves the weapon's pointer as it
		// was, never at a half-read record.
		r.ref = data;
	}

	// Works as the ranged data does: null clears the pointer, and an object gives a new record
	// that the weapon gets once its keys are read.
	void ReadValue(DestructibleDataRef r, const json& v, const Context& ctx, const char* name)
	{
		if (v.is_null()) {
			r.ref = nullptr;
			return;
		}
		auto* data = NewHeapRecord<RE::DestructibleObjectData>();
		ReadKeys(v, ctx, name,
			{ { "health", [&](const json& x) { ReadValue(data->health, x, ctx, "health"); } },
				{ "numStages", [&](const json& x) { ReadValue(data->numStages, x, ctx, "numStages"); } } });
		r.ref = data;
	}

	// Reads a list of integers into one block and its count. For example, [3, 7, 12] gives a block
	// of three entries in that order and numAddons 3. Unlike the two records above, null is an
	// error here; an empty list is the way to say none.
	void ReadValue(ModelAddons r, const json& v, const Context& ctx, const char* name)
	{
		// The count is stored in 16 bits, so 65,535 entries is the limit; a list of 65,536 would
		// be cast to a count of 0.
		if (!v.is_array() || v.size() > UINT16_MAX) {
			throw Error(fmt::format("{}: {} must be a list of at most {} integers", ctx.where(), name, UINT16_MAX));
		}
		// Cleared before anything can fail, so that an exception below leaves a model without
		// addons and not a pointer and count that disagree.
		r.model.addons = nullptr;
		r.model.numAddons = 0;
		// An empty list ends here with the null pointer and zero count, without asking the heap
		// for a block of zero bytes.
		if (v.empty()) {
			return;
		}
		auto* entries = static_cast<RE::ModelAddonEntry*>(RE::GameHeapAllocate(sizeof(RE::ModelAddonEntry) * v.size()));
		if (!entries) {
			throw Error("the game heap has no block");
		}
		for (std::size_t i = 0; i < v.size(); ++i) {
			entries[i] = Integer<RE::ModelAddonEntry>(v[i], ctx, name);
		}
		// The block and its count are set only once every entry has been converted.
		r.model.addons = entries;
		r.model.numAddons = static_cast<std::uint16_t>(v.size());
	}

	namespace
	{
		const bool weaponFieldsRegistered = [] {
			std::vector<Field> f;
			// Fixes the form type to W for the long list below. It captures f by reference, so it
			// must not be used after f is moved into RegisterFields.
			auto add = [&f](const char* name, auto access) { f.push_back(MakeField<W>(name, access)); };
			add("name", [](W& x) -> auto& { return x.fullName; });
			add("description", [](W& x) -> auto& { return x.description; });
			add("descriptionChunkOffset", [](W& x) -> auto& { return x.descriptionChunkOffset; });
			// The return type is spelled out to turn the weapon into its KeywordList base; auto&
			// would give a weapon reference and so look for another ReadValue.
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
			// Returns a small wrapper by value where most fields return a reference to the member;
			// the wrapper's type selects the ReadValue that allocates the record.
			add("rangedData", [](W& x) { return RangedDataRef{ x.data.rangedData }; });
			// Critical data.
			add("critDamage", [](W& x) -> auto& { return x.criticalData.damage; });
			add("critPercentMult", [](W& x) -> auto& { return x.criticalData.prcntMult; });
			add("critFlags", [](W& x) -> auto& { return x.criticalData.flags; });
			// Gives the expected form type, Spell, beside the pointer, instead of leaving it to
			// the member's type.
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
			// The weapon binds to the wrapper's ModelComponent reference, so the addons land in
			// the weapon's own model.
			add("modelAddons", [](W& x) { return ModelAddons{ x }; });
			// Hands the finished table over under the weapon's form type; f is left moved-from, so
			// new fields have to be added above.
			RegisterFields(W::kType, std::move(f));
			return true;
		}();
	}
}
