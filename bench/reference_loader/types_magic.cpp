// REFERENCE ONLY, not used by the host: the fields of magic items for the
// reference loader (magic effects: types_magic_effect.cpp), so that it reads
// the generated games the host reads (their types came after it was kept).
#include "RE/Alchemy.h"
#include "RE/Magic.h"
#include "fields.h"

namespace reference_loader::detail
{
	namespace
	{
		// Wraps a form's effect array in a type of its own, so that overload resolution picks the
		// ReadValue below. It holds a reference, so reading writes into the form itself.
		struct EffectList
		{
			RE::BSTArray<RE::Effect*>& effects;
		};

		// Replaces the form's effects with one entry per list item, in list order. For example,
		// [null, {"magnitude": 5}] gives two entries: a null pointer, then an effect with
		// magnitude 5 and its constructed values elsewhere.
		void ReadValue(EffectList ref, const json& v, const Context& ctx, const char* name)
		{
			// A JSON null is refused here too. The check comes before the array is emptied, so a
			// value of the wrong kind leaves the old entries in place.
			if (!v.is_array()) {
				throw Error(fmt::format("{}: {} must be a list of effects", ctx.where(), name));
			}
			ref.effects.free();
			for (const auto& item : v) {
				RE::Effect* effect = nullptr;
				if (!item.is_null()) {
					void* block = RE::GameHeapAllocate(sizeof(RE::Effect));
					// The placement new below needs a real block, so this relies on NoBlock not
					// returning.
					if (!block) {
						NoBlock(ctx, name);
					}
					effect = ::new (block) RE::Effect();
					// The downcast of "effect" relies on FormRef being asked for a MagicEffect
					// form. The effect joins the array only after its keys are read.
					ReadKeys(item, ctx, name,
						{ { "effect",
							  [&](const json& x) { effect->baseEffect = static_cast<RE::EffectSetting*>(FormRef(x, ctx, "effect", FormType::MagicEffect)); } },
							{ "magnitude", [&](const json& x) { detail::ReadValue(effect->effectItem.magnitude, x, ctx, "magnitude"); } },
							{ "area", [&](const json& x) { effect->effectItem.area = Integer<std::int32_t>(x, ctx, "area"); } },
							{ "duration", [&](const json& x) { effect->effectItem.duration = Integer<std::int32_t>(x, ctx, "duration"); } },
							{ "cost", [&](const json& x) { detail::ReadValue(effect->cost, x, ctx, "cost"); } } });
				}
				// push_back reports failure by its result; ignoring it would silently lose an
				// effect.
				if (!ref.effects.push_back(effect)) {
					NoBlock(ctx, name);
				}
			}
		}

		template <class T>
		void AddMagicItemFields(std::vector<Field>& f)
		{
			f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
			f.push_back(MakeField<T>("keywords", [](T& x) -> RE::KeywordList& { return x; }));
			f.push_back(MakeField<T>("effects", [](T& x) { return EffectList{ x.effects }; }));
			f.push_back(MakeField<T>("castingType", [](T& x) -> auto& { return x.castingType; }));
		}

		template <class T>
		void AddAlchemyFields(std::vector<Field>& f)
		{
			AddMagicItemFields<T>(f);
			f.push_back(MakeField<T>("weight", [](T& x) -> auto& { return x.weight; }));
			f.push_back(MakeField<T>("value", [](T& x) -> auto& { return x.value; }));
			AddModelFields<T>(f);
		}

		template <class T>
		void AddSpellFields(std::vector<Field>& f)
		{
			AddMagicItemFields<T>(f);
			// This "cost" is the override in the spell's data, apart from the "cost" inside each
			// effect.
			f.push_back(MakeField<T>("cost", [](T& x) -> auto& { return x.data.costOverride; }));
			f.push_back(MakeField<T>("spellFlags", [](T& x) -> auto& { return x.data.flags; }));
			f.push_back(MakeField<T>("chargeTime", [](T& x) -> auto& { return x.data.chargeTime; }));
			f.push_back(MakeField<T>("castingPerk", [](T& x) -> auto& { return x.data.castingPerk; }));
			f.push_back(MakeField<T>("equipSlot", [](T& x) -> auto& { return x.equipSlot; }));
		}

		// Initializing this constant runs the lambda, and that is what registers the tables; no
		// other code has to call it.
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
				// Added singly, because AddAlchemyFields would add the name, keywords, effects and
				// casting type a second time.
				f.push_back(MakeField<T>("weight", [](T& x) -> auto& { return x.weight; }));
				f.push_back(MakeField<T>("value", [](T& x) -> auto& { return x.value; }));
				AddModelFields<T>(f);
				RegisterFields(T::kType, std::move(f));
			}
			{
				using T = RE::EnchantmentItem;
				std::vector<Field> f;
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
