// Game-data fields of placed references of other bases than actors.
#include "RE/Actors.h"
#include "gamedata_fields.h"

namespace gamedata::detail
{
	namespace
	{
		// Whether the game has disabled the reference.
		struct Disabled
		{
			RE::TESObjectREFR& reference;
		};

		void ReadValue(Disabled ref, Value& v, const Context& ctx, const char* name)
		{
			bool disabled = false;
			ReadValue(disabled, v, ctx, name);
			ref.reference.disabled.store(disabled);
		}
		json WriteValue(const Disabled& ref) { return ref.reference.disabled.load(); }

		const bool referencesFieldsRegistered = [] {
			using T = RE::TESObjectREFR;
			std::vector<Field> f;
			f.push_back(MakeField<T>("base", [](T& x) { return TypedFormRef{ x.baseObject, FormType::None }; }));
			f.push_back(MakeField<T>("disabled", [](T& x) { return Disabled{ x }; }));
			RegisterFields(T::kType, std::move(f));
			return true;
		}();
	}
}
