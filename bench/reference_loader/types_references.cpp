// REFERENCE ONLY, not used by the host: the fields of placed references of
// other bases than actors that the generated games write, so that the
// reference loader reads the same games as the host's.
#include "RE/Actors.h"
#include "fields.h"

namespace reference_loader::detail
{
	namespace
	{
		struct Disabled
		{
			RE::TESObjectREFR& reference;
		};

		void ReadValue(Disabled ref, const json& v, const Context& ctx, const char* name)
		{
			bool disabled = false;
			ReadValue(disabled, v, ctx, name);
			ref.reference.disabled.store(disabled);
		}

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
