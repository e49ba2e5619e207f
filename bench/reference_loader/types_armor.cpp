// REFERENCE ONLY, not used by the host: the game-data loader as the host had
// it before it read the file straight into forms (an nlohmann-json document of
// the whole file, then the forms built from it through the field tables). Kept
// unchanged but for its namespace and the dump it had, as the reference of the
// loader's figures in bench/loader_bench.cpp.
// Game-data fields of armour and armour addons.
#include "RE/Armor.h"
#include "fields.h"

namespace reference_loader::detail
{
	namespace
	{
		// A biped slot mask, written as the list of its slot indices (0 to 31).
		struct BipedSlots
		{
			// Refers to the form's own mask, one bit for each slot. Wrapping it keeps the field
			// from being read as a plain number.
			std::uint32_t& mask;
		};

		void ReadValue(BipedSlots ref, const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_array()) {
				throw Error(fmt::format("{}: {} must be a list of slot numbers 0 to 31", ctx.where(), name));
			}
			// Gathered in a local and stored at the end, so a bad entry leaves the form's mask as
			// it was. The list replaces the old mask, and an empty list gives 0.
			std::uint32_t mask = 0;
			for (const auto& item : v) {
				const auto slot = Integer<std::uint32_t>(item, ctx, name);
				// Has to come before the shifts below: shifting a 32-bit value by 32 or more is
				// undefined.
				if (slot > 31) {
					throw Error(fmt::format("{}: {} slot {} is beyond 31", ctx.where(), name, slot));
				}
				// With [2, 2] the first entry sets bit 0x4 and the second finds it set, so the
				// repeat is an error instead of being swallowed by the OR.
				if (mask & (1U << slot)) {
					throw Error(fmt::format("{}: {} lists slot {} twice", ctx.where(), name, slot));
				}
				// Slots 0 and 2 give 0x1 | 0x4 = 0x5, in whichever order they are listed.
				mask |= 1U << slot;
			}
			ref.mask = mask;
		}

		// A game array of forms of one type; null entries and repeats allowed.
		template <class F>
		struct FormArray
		{
			// Refers to the form's array, so the reader changes it in place. F also supplies the
			// form type its entries must have.
			RE::BSTArray<F*>& array;
		};

		template <class F>
		void ReadValue(FormArray<F> ref, const json& v, const Context& ctx, const char* name)
		{
			if (!v.is_array()) {
				throw Error(fmt::format("{}: {} must be a list of identifiers", ctx.where(), name));
			}
			// The list replaces what the array held. It is emptied only after the list check, so a
			// value of the wrong kind changes nothing; an error in a later entry, however, leaves
			// the entries before it in place.
			ref.array.free();
			for (const auto& item : v) {
				// Asking FormRef for F::kType is what makes the cast to F* hold. push_back reports
				// failure by returning false, which has to be turned into an error here or the
				// entry would be lost without a word.
				if (!ref.array.push_back(static_cast<F*>(FormRef(item, ctx, name, F::kType)))) {
					throw Error(fmt::format("{}: the game heap has no block for {}", ctx.where(), name));
				}
			}
		}

		// Runs at start-up for the sake of RegisterFields; the constant's value carries no
		// information.
		const bool armorFieldsRegistered = [] {
			{
				using T = RE::TESObjectARMO;
				std::vector<Field> f;
				f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
				f.push_back(MakeField<T>("armorRating", [](T& x) -> auto& { return x.armorRating; }));
				f.push_back(MakeField<T>("armorType", [](T& x) -> auto& { return x.armorType; }));
				// The member is a bare integer, so the wrapper is what makes the data a list of
				// slots such as [0, 2] instead of the number 5.
				f.push_back(MakeField<T>("bipedSlots", [](T& x) { return BipedSlots{ x.bipedObjectSlots }; }));
				f.push_back(MakeField<T>("weight", [](T& x) -> auto& { return x.weight; }));
				f.push_back(MakeField<T>("value", [](T& x) -> auto& { return x.value; }));
				// Returns the armour itself, seen as its KeywordList. The return type is spelled
				// out because auto& would give the whole armour and pick no keyword reader.
				f.push_back(MakeField<T>("keywords", [](T& x) -> RE::KeywordList& { return x; }));
				f.push_back(MakeField<T>("enchantment", [](T& x) -> auto& { return x.formEnchanting; }));
				f.push_back(MakeField<T>("enchantmentAmount", [](T& x) -> auto& { return x.amountofEnchantment; }));
				f.push_back(MakeField<T>("pickupSound", [](T& x) -> auto& { return x.pickupSound; }));
				f.push_back(MakeField<T>("putdownSound", [](T& x) -> auto& { return x.putdownSound; }));
				f.push_back(MakeField<T>("equipSlot", [](T& x) -> auto& { return x.equipSlot; }));
				f.push_back(MakeField<T>("blockBashImpactDataSet", [](T& x) -> auto& { return x.blockBashImpactDataSet; }));
				f.push_back(MakeField<T>("altBlockMaterialType", [](T& x) -> auto& { return x.altBlockMaterialType; }));
				f.push_back(MakeField<T>("race", [](T& x) -> auto& { return x.race; }));
				f.push_back(MakeField<T>("templateArmor", [](T& x) -> auto& { return x.templateArmor; }));
				// The template argument sets which forms are accepted, here armour addons; the
				// race list of the addons below uses the same reader with TESRace.
				f.push_back(MakeField<T>("addons", [](T& x) { return FormArray<RE::TESObjectARMA>{ x.armorAddons }; }));
				f.push_back(MakeField<T>("minX", [](T& x) -> auto& { return x.minX; }));
				f.push_back(MakeField<T>("minY", [](T& x) -> auto& { return x.minY; }));
				f.push_back(MakeField<T>("minZ", [](T& x) -> auto& { return x.minZ; }));
				f.push_back(MakeField<T>("maxX", [](T& x) -> auto& { return x.maxX; }));
				f.push_back(MakeField<T>("maxY", [](T& x) -> auto& { return x.maxY; }));
				f.push_back(MakeField<T>("maxZ", [](T& x) -> auto& { return x.maxZ; }));
				// Male and female share one array and differ only in the index, so the index has
				// to agree with the field name in each pair.
				f.push_back(MakeField<T>("modelMale", [](T& x) -> auto& { return x.worldModels[T::kMale].model; }));
				// Takes the whole model entry, where modelMale above takes only its model member.
				f.push_back(MakeField<T>("alternateTexturesMale", [](T& x) { return AlternateTextures{ x.worldModels[T::kMale] }; }));
				f.push_back(MakeField<T>("modelFemale", [](T& x) -> auto& { return x.worldModels[T::kFemale].model; }));
				f.push_back(MakeField<T>("alternateTexturesFemale", [](T& x) { return AlternateTextures{ x.worldModels[T::kFemale] }; }));
				f.push_back(MakeField<T>("thirdModel", [](T& x) -> auto& { return x.thirdModel.model; }));
				f.push_back(MakeField<T>("iconMale", [](T& x) -> auto& { return x.inventoryIcons[T::kMale]; }));
				f.push_back(MakeField<T>("iconFemale", [](T& x) -> auto& { return x.inventoryIcons[T::kFemale]; }));
				f.push_back(MakeField<T>("description", [](T& x) -> auto& { return x.description; }));
				f.push_back(MakeField<T>("descriptionChunkOffset", [](T& x) -> auto& { return x.descriptionChunkOffset; }));
				RegisterFields(T::kType, std::move(f));
			}
			{
				using T = RE::TESObjectARMA;
				std::vector<Field> f;
				// Same reader as for armour, so the limit of 31 and the ban on repeats hold for
				// addons too.
				f.push_back(MakeField<T>("bipedSlots", [](T& x) { return BipedSlots{ x.bipedObjectSlots }; }));
				f.push_back(MakeField<T>("race", [](T& x) -> auto& { return x.race; }));
				f.push_back(MakeField<T>("additionalRaces", [](T& x) { return FormArray<RE::TESRace>{ x.additionalRaces }; }));
				// Registered under the addon's own type, so "race" and "bipedSlots" here do not
				// clash with the armour fields of the same names.
				RegisterFields(T::kType, std::move(f));
			}
			return true;
		}();
	}
}
