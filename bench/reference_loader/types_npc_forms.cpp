// REFERENCE ONLY, not used by the host: the game-data loader as the host had
// it before it read the file straight into forms (an nlohmann-json document of
// the whole file, then the forms built from it through the field tables). Kept
// unchanged but for its namespace and the dump it had, as the reference of the
// loader's figures in bench/loader_bench.cpp.
// Game-data fields of the forms NPCs refer to: factions, perks, outfits, head
// parts, colours, spells, shouts and leveled item and spell lists.
#include "RE/Actors.h"
#include "fields.h"

namespace reference_loader::detail
{
	namespace
	{
		constexpr const char* kHeadPartKinds[] = { "misc", "face", "eyes", "hair", "facialHair", "scar", "eyebrows" };
		static_assert(std::size(kHeadPartKinds) == static_cast<std::size_t>(RE::BGSHeadPart::HeadPartType::kTotal));

		struct HeadPartKind
		{
			RE::BGSHeadPart::HeadPartType& type;
		};

		void ReadValue(HeadPartKind ref, const json& v, const Context& ctx, const char* name)
		{
			for (std::size_t i = 0; i < std::size(kHeadPartKinds); ++i) {
				if (v.is_string() && v.get_ref<const std::string&>() == kHeadPartKinds[i]) {
					ref.type = static_cast<RE::BGSHeadPart::HeadPartType>(i);
					return;
				}
			}
			throw Error(fmt::format("{}: {} must be misc, face, eyes, hair, facialHair, scar or eyebrows", ctx.where(), name));
		}

		template <class T>
		void RegisterNamed()
		{
			RegisterFields(T::kType, { MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }) });
		}

		template <class T>
		void RegisterLeveledList()
		{
			std::vector<Field> f;
			AddLeveledListFields<T>(f);
			RegisterFields(T::kType, std::move(f));
		}

		const bool npcFormsFieldsRegistered = [] {
			{
				// Added with the faction patcher, so that generated games load.
				using T = RE::TESFaction;
				std::vector<Field> f;
				f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
				f.push_back(MakeField<T>("factionFlags", [](T& x) -> auto& { return x.data.flags; }));
				RegisterFields(T::kType, std::move(f));
			}
			RegisterNamed<RE::BGSPerk>();
			RegisterNamed<RE::TESShout>();
			RegisterLeveledList<RE::TESLevItem>();
			RegisterLeveledList<RE::TESLevSpell>();
			{
				using T = RE::BGSOutfit;
				RegisterFields(T::kType, { MakeField<T>("items", [](T& x) -> auto& { return x.outfitItems; }) });
			}
			{
				using T = RE::BGSHeadPart;
				std::vector<Field> f;
				f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
				f.push_back(MakeField<T>("kind", [](T& x) { return HeadPartKind{ x.type }; }));
				RegisterFields(T::kType, std::move(f));
			}
			{
				using T = RE::BGSColorForm;
				std::vector<Field> f;
				f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
				f.push_back(MakeField<T>("color", [](T& x) { return ColorValue{ x.color }; }));
				RegisterFields(T::kType, std::move(f));
			}
			return true;
		}();
	}
}
