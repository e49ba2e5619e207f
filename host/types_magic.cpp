// Game-data fields of spells and scrolls (magic effects: types_magic_effect.cpp).
#include "RE/Magic.h"
#include "gamedata_fields.h"

namespace gamedata::detail
{
	namespace
	{
		// A magic item's effect list: each entry null or an object with its base
		// effect and values. Effects take blocks of the game heap, as the game's do.
		struct EffectList
		{
			RE::BSTArray<RE::Effect*>& effects;
		};

		void ReadValue(EffectList ref, Value& v, const Context& ctx, const char* name)
		{
			ref.effects.free();
			ReadItems(v, ctx, name, "a list of effects", [&](Value& item) {
				RE::Effect* effect = nullptr;
				if (item.kind() != Value::Kind::Null) {
					if (item.kind() != Value::Kind::Object) {
						MustBe(ctx, name, "a list of effect objects (or null)");
					}
					// The global placement form: effects bring an allocating new of their own.
					effect = ::new (HeapBlock<RE::Effect>(1, ctx, name)) RE::Effect();
					ReadKeys(item, ctx, name,
						{ { "effect",
							  [&](Value& x) { effect->baseEffect = static_cast<RE::EffectSetting*>(FormRef(x, ctx, "effect", FormType::MagicEffect)); } },
							{ "magnitude", [&](Value& x) { gamedata::detail::ReadValue(effect->effectItem.magnitude, x, ctx, "magnitude"); } },
							{ "area", [&](Value& x) { effect->effectItem.area = Integer<std::int32_t>(x, ctx, "area"); } },
							{ "duration", [&](Value& x) { effect->effectItem.duration = Integer<std::int32_t>(x, ctx, "duration"); } },
							{ "cost", [&](Value& x) { gamedata::detail::ReadValue(effect->cost, x, ctx, "cost"); } } });
				}
				if (!ref.effects.push_back(effect)) {
					NoBlock(ctx, name);
				}
			});
		}
		json WriteValue(const EffectList& ref)
		{
			json out = json::array();
			for (const auto* e : ref.effects) {
				if (!e) {
					out.push_back(nullptr);
					continue;
				}
				out.push_back({ { "effect", FormRefJson(e->baseEffect) }, { "magnitude", FloatJson(e->effectItem.magnitude) },
					{ "area", e->effectItem.area }, { "duration", e->effectItem.duration }, { "cost", FloatJson(e->cost) } });
			}
			return out;
		}

		template <class T>
		void AddSpellFields(std::vector<Field>& f)
		{
			f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
			f.push_back(MakeField<T>("keywords", [](T& x) -> RE::KeywordList& { return x; }));
			f.push_back(MakeField<T>("effects", [](T& x) { return EffectList{ x.effects }; }));
			f.push_back(MakeField<T>("castingType", [](T& x) -> auto& { return x.castingType; }));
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
				f.push_back(MakeField<T>("weight", [](T& x) -> auto& { return x.weight; }));
				f.push_back(MakeField<T>("value", [](T& x) -> auto& { return x.value; }));
				AddModelFields<T>(f);
				RegisterFields(T::kType, std::move(f));
			}
			return true;
		}();
	}
}
