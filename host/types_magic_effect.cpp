// Game-data fields of magic effects, effect shaders and art objects.
#include "RE/EffectSetting.h"
#include "gamedata_fields.h"

namespace gamedata::detail
{
	namespace
	{
		// A magic effect's sounds: objects of a sound id and a sound descriptor,
		// in a game array on the game heap.
		struct EffectSounds
		{
			// Bound to the array inside the magic effect, so reading through this wrapper changes
			// the record in place.
			RE::BSTArray<RE::EffectSoundEntry>& sounds;
		};

		void ReadValue(EffectSounds ref, Value& v, const Context& ctx, const char* name)
		{
			// The old entries go first, so the list that is read replaces them and is not appended
			// to them.
			ref.sounds.free();
			ReadItems(v, ctx, name, "a list of sounds", [&](Value& item) {
				// The kind is checked for each item before ReadKeys takes it as an object, so the
				// message can say what a list item must look like.
				if (item.kind() != Value::Kind::Object) {
					MustBe(ctx, name, "a list of objects with id and sound");
				}
				// A new entry for each item, so an id or sound from one object can't carry over
				// into the next.
				RE::EffectSoundEntry entry;
				ReadKeys(item, ctx, name,
					{ { "id", [&](Value& x) { entry.id = Integer<std::uint32_t>(x, ctx, "id"); } },
						{ "sound",
							[&](Value& x) { entry.sound = static_cast<RE::BGSSoundDescriptorForm*>(FormRef(x, ctx, "sound", FormType::SoundRecord)); } } });
				// push_back reports a failure through its result; without this check a sound would
				// be missing from the list and nobody would be told.
				if (!ref.sounds.push_back(entry)) {
					NoBlock(ctx, name);
				}
			});
		}
		json WriteValue(const EffectSounds& ref)
		{
			// Starts as an array on purpose: a default json is null, so an effect without sounds
			// would come out as null and not as [].
			json out = json::array();
			for (const auto& entry : ref.sounds) {
				// Each inner pair begins with a string, so the braces form an object with the keys
				// id and sound, the same keys that ReadValue takes.
				out.push_back({ { "id", entry.id }, { "sound", FormRefJson(entry.sound) } });
			}
			return out;
		}

		const bool magicEffectFieldsRegistered = [] {
			{
				using T = RE::EffectSetting;
				std::vector<Field> f;
				f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
				f.push_back(MakeField<T>("description", [](T& x) -> auto& { return x.magicItemDescription; }));
				f.push_back(MakeField<T>("keywords", [](T& x) -> RE::KeywordList& { return x; }));
				f.push_back(MakeField<T>("effectFlags", [](T& x) -> auto& { return x.data.flags; }));
				f.push_back(MakeField<T>("baseCost", [](T& x) -> auto& { return x.data.baseCost; }));
				f.push_back(MakeField<T>("primaryActorValue", [](T& x) -> auto& { return x.data.primaryAV; }));
				f.push_back(MakeField<T>("secondActorValue", [](T& x) -> auto& { return x.data.secondaryAV; }));
				f.push_back(MakeField<T>("magicSkill", [](T& x) -> auto& { return x.data.magicSkill; }));
				f.push_back(MakeField<T>("resistValue", [](T& x) -> auto& { return x.data.resistVariable; }));
				f.push_back(MakeField<T>("minimumSkill", [](T& x) -> auto& { return x.data.minimumSkill; }));
				f.push_back(MakeField<T>("castingType", [](T& x) -> auto& { return x.data.castingType; }));
				f.push_back(MakeField<T>("archetype", [](T& x) -> auto& { return x.data.archetype; }));
				f.push_back(MakeField<T>("delivery", [](T& x) -> auto& { return x.data.delivery; }));
				f.push_back(MakeField<T>("spellmakingArea", [](T& x) -> auto& { return x.data.spellmakingArea; }));
				f.push_back(MakeField<T>("spellmakingCastingTime", [](T& x) -> auto& { return x.data.spellmakingChargeTime; }));
				f.push_back(MakeField<T>("skillUsageMult", [](T& x) -> auto& { return x.data.skillUsageMult; }));
				f.push_back(MakeField<T>("castingArt", [](T& x) -> auto& { return x.data.castingArt; }));
				f.push_back(MakeField<T>("enchantArt", [](T& x) -> auto& { return x.data.enchantEffectArt; }));
				f.push_back(MakeField<T>("hitShader", [](T& x) -> auto& { return x.data.hitShader; }));
				f.push_back(MakeField<T>("enchantShader", [](T& x) -> auto& { return x.data.enchantShader; }));
				f.push_back(MakeField<T>("impactDataSet", [](T& x) -> auto& { return x.data.impactDataSet; }));
				f.push_back(MakeField<T>("projectile", [](T& x) -> auto& { return x.data.projectileBase; }));
				f.push_back(MakeField<T>("perk", [](T& x) -> auto& { return x.data.perk; }));
				// EffectSounds is a temporary that refers to the effect's array, hence the return
				// by value; its type leads to the functions above.
				f.push_back(MakeField<T>("sounds", [](T& x) { return EffectSounds{ x.effectSounds }; }));
				RegisterFields(T::kType, std::move(f));
			}
			{
				using T = RE::TESEffectShader;
				std::vector<Field> f;
				// The colours go through a ColorValue wrapper returned by value, while the alpha
				// and exponent members beside them are handed out directly by reference.
				f.push_back(MakeField<T>("fillColor", [](T& x) { return ColorValue{ x.data.fillColor }; }));
				f.push_back(MakeField<T>("fillAlphaPercent", [](T& x) -> auto& { return x.data.fillAlphaPercent; }));
				f.push_back(MakeField<T>("edgeColor", [](T& x) { return ColorValue{ x.data.edgeColor }; }));
				f.push_back(MakeField<T>("edgeExponent", [](T& x) -> auto& { return x.data.edgeExponent; }));
				f.push_back(MakeField<T>("edgeAlphaPercent", [](T& x) -> auto& { return x.data.edgeAlphaPercent; }));
				f.push_back(MakeField<T>("edgeFullAlphaRatio", [](T& x) -> auto& { return x.data.edgeFullAlphaRatio; }));
				RegisterFields(T::kType, std::move(f));
			}
			return true;
		}();
	}
}
