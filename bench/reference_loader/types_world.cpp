// REFERENCE ONLY, not used by the host: the fields of cells and locations,
// added to the reference loader with their patchers so that generated games
// load through it.
#include <memory>
#include <new>

#include "RE/Cells.h"
#include "fields.h"

namespace reference_loader::detail
{
	namespace
	{
		// Holds the whole cell, not one member, because its values become entries in the cell's
		// extra data list.
		struct CellExtra
		{
			RE::TESObjectCELL& cell;
		};

		// Makes one extra data object of the given type, reads its form and gives it to the cell.
		// Extra needs a default constructor and a member named form, whose type decides which
		// ReadValue is used.
		template <class Extra>
		void AddCellExtra(RE::TESObjectCELL& cell, const json& v, const Context& ctx, const char* name)
		{
			// The nothrow new returns null on failure, so that it is reported with the context and
			// field name. The unique_ptr frees the object if reading the form throws.
			std::unique_ptr<Extra> extra(new (std::nothrow) Extra());
			if (!extra) {
				NoBlock(ctx, name);
			}
			ReadValue(extra->form, v, ctx, name);
			// Ownership moves to the list only after the form is read, so a failed read adds
			// nothing for this key.
			RE::ExtraDataAdd(cell.extraList, std::move(extra));
		}

		// Each key names one type of extra data. {"musicType": a, "skyRegion": b} adds two
		// objects, and a key that is not given adds none.
		void ReadValue(CellExtra ref, const json& v, const Context& ctx, const char* name)
		{
			auto& c = ref.cell;
			ReadKeys(v, ctx, name,
				{ { "acousticSpace",
					  [&](const json& x) { AddCellExtra<RE::ExtraCellAcousticSpace>(c, x, ctx, "acousticSpace"); } },
					{ "musicType", [&](const json& x) { AddCellExtra<RE::ExtraCellMusicType>(c, x, ctx, "musicType"); } },
					{ "skyRegion",
						[&](const json& x) { AddCellExtra<RE::ExtraCellSkyRegion>(c, x, ctx, "skyRegion"); } },
					{ "imageSpace",
						[&](const json& x) { AddCellExtra<RE::ExtraCellImageSpace>(c, x, ctx, "imageSpace"); } },
					{ "encounterZone",
						[&](const json& x) { AddCellExtra<RE::ExtraEncounterZone>(c, x, ctx, "encounterZone"); } } });
		}

		// The generated games give the lighting's colours, fog distances and inheritance flags.
		struct InteriorLighting
		{
			RE::TESObjectCELL& cell;
		};

		void ReadValue(InteriorLighting ref, const json& v, const Context& ctx, const char* name)
		{
			// Null leaves the cell without lighting data of its own.
			if (v.is_null()) {
				ref.cell.lightingData = nullptr;
				return;
			}
			auto* data = HeapNew<RE::INTERIOR_DATA>(ctx, name);
			// The colours are wrapped in ColorValue to choose the colour reader, while the fog
			// distances and flags go by their member types.
			ReadKeys(v, ctx, name,
				{ { "ambient", [&](const json& x) { ReadValue(ColorValue{ data->ambient }, x, ctx, "ambient"); } },
					{ "directional", [&](const json& x) { ReadValue(ColorValue{ data->directional }, x, ctx, "directional"); } },
					{ "fogColorNear", [&](const json& x) { ReadValue(ColorValue{ data->fogColorNear }, x, ctx, "fogColorNear"); } },
					{ "fogNear", [&](const json& x) { ReadValue(data->fogNear, x, ctx, "fogNear"); } },
					{ "fogFar", [&](const json& x) { ReadValue(data->fogFar, x, ctx, "fogFar"); } },
					{ "fogPower", [&](const json& x) { ReadValue(data->fogPower, x, ctx, "fogPower"); } },
					{ "clipDist", [&](const json& x) { ReadValue(data->clipDist, x, ctx, "clipDist"); } },
					{ "inheritanceFlags", [&](const json& x) { ReadValue(data->lightingTemplateInheritanceFlags, x, ctx, "inheritanceFlags"); } } });
			// Set after the keys are read, so an exception leaves the cell's earlier pointer
			// unchanged.
			ref.cell.lightingData = data;
		}

		const bool worldFieldsRegistered = [] {
			{
				using T = RE::TESObjectCELL;
				std::vector<Field> f;
				f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
				f.push_back(MakeField<T>("cellFlags", [](T& x) -> auto& { return x.cellFlags; }));
				f.push_back(MakeField<T>("waterHeight", [](T& x) -> auto& { return x.waterHeight; }));
				// Both this field and "interiorLighting" pass the cell itself; their different
				// wrapper types keep the two readers apart.
				f.push_back(MakeField<T>("extraData", [](T& x) { return CellExtra{ x }; }));
				f.push_back(MakeField<T>("interiorLighting", [](T& x) { return InteriorLighting{ x }; }));
				f.push_back(MakeField<T>("lightingTemplate", [](T& x) -> auto& { return x.lightingTemplate; }));
				RegisterFields(T::kType, std::move(f));
			}
			{
				using T = RE::BGSLocation;
				std::vector<Field> f;
				f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
				// Returned as the KeywordList base, so that the keyword reader is chosen rather
				// than one for a location.
				f.push_back(MakeField<T>("keywords", [](T& x) -> RE::KeywordList& { return x; }));
				f.push_back(MakeField<T>("parentLocation", [](T& x) -> auto& { return x.parentLoc; }));
				f.push_back(MakeField<T>("unreportedCrimeFaction", [](T& x) -> auto& { return x.unreportedCrimeFaction; }));
				f.push_back(MakeField<T>("musicType", [](T& x) -> auto& { return x.musicType; }));
				RegisterFields(T::kType, std::move(f));
			}
			return true;
		}();
	}
}
