// Game-data fields of placed references of other bases than actors.
#include "RE/Actors.h"
#include "gamedata_fields.h"

namespace gamedata::detail
{
	namespace
	{
		// The table is registered under FormType::Reference; Actor derives from this class but has
		// a kType of its own.
		const bool referencesFieldsRegistered = [] {
			using T = RE::TESObjectREFR;
			std::vector<Field> f;
			f.push_back(MakeField<T>("base", [](T& x) { return TypedFormRef{ x.baseObject, FormType::None }; }));
			// The flag and both counters are std::atomic members, so wrappers carry them instead
			// of plain references.
			f.push_back(MakeField<T>("disabled", [](T& x) { return DisabledFlag{ x.disabled }; }));
			f.push_back(MakeField<T>("loads3D", [](T& x) { return RunCount{ x.loads3D }; }));
			f.push_back(MakeField<T>("afterBaseSwaps", [](T& x) { return RunCount{ x.afterBaseSwaps }; }));
			RegisterFields(T::kType, std::move(f));
			return true;
		}();
	}
}
