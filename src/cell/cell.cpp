/*
 * Turns cell config lines into changes on cell records: flags, water height, attached extra data,
 * interior lighting, lighting template and name. Parser fills a patch_instruction from a line,
 * Rules selects the cells, and patch runs the steps on one cell. Much of the work is driven by
 * tables: kExtraRows serves both the filter group and the patching of extra data, and
 * kLightingSteps serves both the lighting changes and the check for whether a line asks for them.
 * A new key of either kind therefore needs a struct member, a parser entry and a table row.
 */
#include "cell/cell.h"

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include <spdlog/spdlog.h>

#include "utility/changing/patch_blocks.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/filters.h"
#include "utility/selecting/form_text.h"
#include "utility/selecting/selection.h"

namespace CELL
{
	namespace
	{
		using R = patch_instruction;
		using Key = InstructionKey<R>;
		using Cell = RE::TESObjectCELL;
		using Lighting = RE::INTERIOR_DATA;

		// Built on the first call and reused. A value ends at the next colon, except fullName,
		// which is read between tildes and so may contain colons.
		const InstructionParser<R>& Parser()
		{
			static const InstructionParser<R> parser{
				Key::List(&R::filterByCells, "filterByCells\\s*=([^:]+)"),
				Key::List(&R::filterByCellsExcluded, "filterByCellsExcluded\\s*=([^:]+)"),
				Key::Single(&R::fogNear, "fogNear\\s*=([^:]+)"),
				Key::Single(&R::fogFar, "fogFar\\s*=([^:]+)"),
				Key::Single(&R::fogPower, "fogPower\\s*=([^:]+)"),
				Key::Single(&R::clipDist, "clipDist\\s*=([^:]+)"),
				Key::Single(&R::ambientRed, "ambientRed\\s*=([^:]+)"),
				Key::Single(&R::ambientGreen, "ambientGreen\\s*=([^:]+)"),
				Key::Single(&R::ambientBlue, "ambientBlue\\s*=([^:]+)"),
				Key::Single(&R::directionalRed, "directionalRed\\s*=([^:]+)"),
				Key::Single(&R::directionalGreen, "directionalGreen\\s*=([^:]+)"),
				Key::Single(&R::directionalBlue, "directionalBlue\\s*=([^:]+)"),
				Key::Single(&R::fogColorNearRed, "fogColorNearRed\\s*=([^:]+)"),
				Key::Single(&R::fogColorNearGreen, "fogColorNearGreen\\s*=([^:]+)"),
				Key::Single(&R::fogColorNearBlue, "fogColorNearBlue\\s*=([^:]+)"),
				Key::Single(&R::directionalAmbientXMinRed, "directionalAmbientXMinRed\\s*=([^:]+)"),
				Key::Single(&R::directionalAmbientXMinGreen, "directionalAmbientXMinGreen\\s*=([^:]+)"),
				Key::Single(&R::directionalAmbientXMinBlue, "directionalAmbientXMinBlue\\s*=([^:]+)"),
				Key::Single(&R::directionalAmbientXMaxRed, "directionalAmbientXMaxRed\\s*=([^:]+)"),
				Key::Single(&R::directionalAmbientXMaxGreen, "directionalAmbientXMaxGreen\\s*=([^:]+)"),
				Key::Single(&R::directionalAmbientXMaxBlue, "directionalAmbientXMaxBlue\\s*=([^:]+)"),
				Key::Single(&R::directionalAmbientYMinRed, "directionalAmbientYMinRed\\s*=([^:]+)"),
				Key::Single(&R::directionalAmbientYMinGreen, "directionalAmbientYMinGreen\\s*=([^:]+)"),
				Key::Single(&R::directionalAmbientYMinBlue, "directionalAmbientYMinBlue\\s*=([^:]+)"),
				Key::Single(&R::directionalAmbientYMaxRed, "directionalAmbientYMaxRed\\s*=([^:]+)"),
				Key::Single(&R::directionalAmbientYMaxGreen, "directionalAmbientYMaxGreen\\s*=([^:]+)"),
				Key::Single(&R::directionalAmbientYMaxBlue, "directionalAmbientYMaxBlue\\s*=([^:]+)"),
				Key::Single(&R::directionalAmbientZMinRed, "directionalAmbientZMinRed\\s*=([^:]+)"),
				Key::Single(&R::directionalAmbientZMinGreen, "directionalAmbientZMinGreen\\s*=([^:]+)"),
				Key::Single(&R::directionalAmbientZMinBlue, "directionalAmbientZMinBlue\\s*=([^:]+)"),
				Key::Single(&R::directionalAmbientZMaxRed, "directionalAmbientZMaxRed\\s*=([^:]+)"),
				Key::Single(&R::directionalAmbientZMaxGreen, "directionalAmbientZMaxGreen\\s*=([^:]+)"),
				Key::Single(&R::directionalAmbientZMaxBlue, "directionalAmbientZMaxBlue\\s*=([^:]+)"),
				Key::Single(&R::directionalAmbientSpecularRed, "directionalAmbientSpecularRed\\s*=([^:]+)"),
				Key::Single(&R::directionalAmbientSpecularGreen, "directionalAmbientSpecularGreen\\s*=([^:]+)"),
				Key::Single(&R::directionalAmbientSpecularBlue, "directionalAmbientSpecularBlue\\s*=([^:]+)"),
				Key::Replacing(&R::setInheritanceFlags, "setInheritanceFlags\\s*=([^:]+)"),
				Key::Replacing(&R::removeInheritanceFlags, "removeInheritanceFlags\\s*=([^:]+)"),
				Key::Replacing(&R::setCellFlags, "setCellFlags\\s*=([^:]+)"),
				Key::Replacing(&R::removeCellFlags, "removeCellFlags\\s*=([^:]+)"),
				Key::Single(&R::lightingTemplate, "lightingTemplate\\s*=([^:]+)"),
				Key::Replacing(&R::skipRecordByLightingTemplateFromMod, "skipRecordByLightingTemplateFromMod\\s*=([^:]+)"),
				Key::Replacing(&R::skipRecordByModNameContains, "skipRecordByModNameContains\\s*=([^:]+)"),
				Key::Single(&R::acousticSpace, "acousticSpace\\s*=([^:]+)"),
				Key::Single(&R::musicType, "musicType\\s*=([^:]+)"),
				Key::Single(&R::skyRegion, "skyRegion\\s*=([^:]+)"),
				Key::Single(&R::imageSpace, "imageSpace\\s*=([^:]+)"),
				Key::List(&R::filterByAcousticSpace, "filterByAcousticSpace\\s*=([^:]+)"),
				Key::List(&R::filterByMusicType, "filterByMusicType\\s*=([^:]+)"),
				Key::List(&R::filterBySkyRegion, "filterBySkyRegion\\s*=([^:]+)"),
				Key::List(&R::filterByImageSpace, "filterByImageSpace\\s*=([^:]+)"),
				Key::Single(&R::encounterZone, "encounterZone\\s*=([^:]+)"),
				Key::Single(&R::waterHeight, "waterHeight\\s*=([^:]+)"),
				Key::Single(&R::waterType, "waterType\\s*=([^:]+)"),
				Key::Single(&R::fullName, "fullName\\s*=\\s*~([^~]+)~"),
				Key::Single(&R::directionalXY, "directionalXY\\s*=([^:]+)"),
				Key::Single(&R::directionalZ, "directionalZ\\s*=([^:]+)"),
			};
			return parser;
		}

		// ---- extra data ------------------------------------------------------------

		// One kind of extra data that holds a form: the key that changes it, the
		// filter group that reads it (null for none), and its lines' word.
		struct ExtraFormRow
		{
			// A pointer to a member of the instruction, so one loop over the table can read each
			// key with line.*(row.value).
			std::string R::*value;
			// When null, ExtraDataGroup passes the row over: the form can be changed by a key but
			// not filtered on.
			ValueList R::*filter;
			// Limits lookups to forms of this type. put relies on it, as its cast to the node's
			// own form class is not checked at run time.
			RE::FormType formType;
			RE::ExtraDataType type;
			const char* word;
			// A new node of the kind's class; null when the heap has no block.
			std::unique_ptr<RE::BSExtraData> (*make)();
			// Expects a node of this row's own class. The cast inside is unchecked, so the node
			// has to be one found under this row's type.
			RE::GameForm* (*held)(const RE::BSExtraData& node);
			void (*put)(RE::BSExtraData& node, RE::GameForm* form);
		};

		// Takes both type codes from the Extra class, so a row cannot pair one kind's code with
		// another kind's class. The default maker uses the non-throwing new, which yields null on
		// a full heap instead of an exception.
		template <class Extra>
		constexpr ExtraFormRow ExtraRow(std::string R::*value, ValueList R::*filter, const char* word,
			std::unique_ptr<RE::BSExtraData> (*make)() = [] { return std::unique_ptr<RE::BSExtraData>(new (std::nothrow) Extra()); })
		{
			// Lambdas without captures convert to plain function pointers, which is what lets the
			// row store them.
			return { value, filter, Extra::Form::kType, Extra::kType, word, make,
				[](const RE::BSExtraData& node) -> RE::GameForm* { return static_cast<const Extra&>(node).form; },
				[](RE::BSExtraData& node, RE::GameForm* form) { static_cast<Extra&>(node).form = static_cast<typename Extra::Form*>(form); } };
		}

		// The order counts twice: patch changes the extra data in it, and ExtraDataGroup tries its
		// lists in it. The encounter zone row brings its own maker and has no filter.
		const ExtraFormRow kExtraRows[] = {
			ExtraRow<RE::ExtraCellAcousticSpace>(&R::acousticSpace, &R::filterByAcousticSpace, "acousticSpace"),
			ExtraRow<RE::ExtraCellMusicType>(&R::musicType, &R::filterByMusicType, "musicType"),
			ExtraRow<RE::ExtraCellSkyRegion>(&R::skyRegion, &R::filterBySkyRegion, "skyRegion"),
			ExtraRow<RE::ExtraCellImageSpace>(&R::imageSpace, &R::filterByImageSpace, "imageSpace"),
			ExtraRow<RE::ExtraEncounterZone>(&R::encounterZone, nullptr, "encounter zone",
				[] { return std::unique_ptr<RE::BSExtraData>(RE::ExtraEncounterZoneMake()); }),
		};

		// The form the cell's first node of the kind holds; null when it has none.
		const RE::GameForm* HeldForm(const Cell& cell, const ExtraFormRow& row)
		{
			// Presence is asked first and the found node is still tested, because the two answers
			// are not assumed to agree; PatchExtraForm logs a warning for that case.
			if (!RE::ExtraDataHas(cell.extraList, row.type)) {
				return nullptr;
			}
			const auto* node = RE::ExtraDataFind(cell.extraList, row.type);
			return node ? row.held(*node) : nullptr;
		}

		// A form put into the cell's node of the kind (made when there is none),
		// or "null" (any letter case) removing every node of the kind. The word
		// is tested first: a form whose editor ID is "null" is not reached.
		void PatchExtraForm(Cell& cell, const ExtraFormRow& row, const std::string& value)
		{
			auto& store = cell.extraList;
			// The callback receives a null form for the word "null" and the resolved form
			// otherwise, so removal and change share one path.
			WithFormOrNull(value, row.formType, { .anyCase = true, .beforeResolving = true }, [&](RE::GameForm* form) {
				if (!form) {
					// A cell without such a node needs no removal and gets no log line, so "null"
					// on it is silent.
					if (RE::ExtraDataHas(store, row.type)) {
						RE::ExtraDataRemove(store, row.type);
						spdlog::debug("cell formid {:08X} removed {}", cell.formID, row.word);
					}
					return;
				}
				// A node already there is reused and only its form is replaced, so the cell does
				// not gain a second node of the same kind.
				if (RE::ExtraDataHas(store, row.type)) {
					if (auto* node = RE::ExtraDataFind(store, row.type)) {
						row.put(*node, form);
						spdlog::debug("cell formid {:08X} changed {} to {:08X}", cell.formID, row.word, form->formID);
					} else {
						// The list claims the kind but yields no node. The cell is left as it is,
						// and no new node is added beside the claimed one.
						spdlog::warn("HasType true but GetByType null for {} on cell {:08X}", row.word, cell.formID);
					}
					return;
				}
				// Without a block for the node the cell stays as it was.
				auto node = row.make();
				if (!node) {
					return;
				}
				// The form goes in before the node is handed over: after std::move the local
				// pointer is empty and could not be written through.
				row.put(*node, form);
				// Ownership passes to the cell's extra data list here.
				RE::ExtraDataAdd(store, std::move(node));
				spdlog::debug("cell formid {:08X} added {} {:08X}", cell.formID, row.word, form->formID);
			});
		}

		// ---- selection ---------------------------------------------------------------

		using CellFilter = Filter<R, Cell>;

		// A cell whose lighting template a listed plugin defines is skipped (whole
		// names, letter case counting).
		CellFilter LightingTemplateGate()
		{
			// A gate returns true to keep a cell and false to skip it, the reverse of how the
			// key's name reads.
			return { [](const R& r) { return !r.skipRecordByLightingTemplateFromMod.empty(); },
				[](const R& r) -> FormTest<Cell> {
					// Captures the line's list by reference, not by copy, so the test must not
					// outlive the instruction it was built from.
					return [&plugins = r.skipRecordByLightingTemplateFromMod](Cell* cell) {
						// Index 0 asks for the first source file, the plugin that defines the
						// template, and not for a later one that overrides it.
						const auto* file = RE::FormSourceFile(cell->lightingTemplate, 0);
						// With no source file there is nothing to compare, so the cell is kept.
						if (!file) {
							return true;
						}
						for (const auto& plugin : plugins) {
							if (plugin == file->fileName) {
								return false;
							}
						}
						return true;
					};
				} };
		}

		// A cell whose last overriding plugin's name holds every listed part (any
		// letter case) is skipped.
		CellFilter ModNameContainsGate()
		{
			return { [](const R& r) { return !r.skipRecordByModNameContains.empty(); },
				[](const R& r) -> FormTest<Cell> {
					// The parts are lowercased once per line and the plugin name once per cell,
					// which makes the comparison ignore letter case.
					return [parts = selection::LowerAll(r.skipRecordByModNameContains)](Cell* cell) {
						const auto* file = selection::LastOverridingPlugin(cell);
						// The parts are passed as the list that must all be found, with an empty
						// second list. With "light" and "patch" listed, "My Light Patch.esp" holds
						// both and the cell is skipped, while "Light.esp" holds one and the cell
						// is kept. A cell without an overriding plugin is kept.
						return !file || !selection::NeedlesFound(LowercaseCopy(file->fileName), parts, {});
					};
				} };
		}

		// The four extra-data lists, tried as one any-of list in row order: a
		// listed form that the cell's extra data of the list's kind holds.
		CellFilter ExtraDataGroup()
		{
			// The group counts as used when at least one row's list has an entry. Rows without a
			// filter are tested first, since a null member pointer must not be followed.
			return { [](const R& r) {
						for (const auto& row : kExtraRows) {
							if (row.filter && !(r.*(row.filter)).empty()) {
								return true;
							}
						}
						return false;
					},
				[](const R& r) -> FormTest<Cell> {
					// Form IDs are looked up once per line and kept with their row. The row
					// pointers stay valid because the table lives as long as the program.
					std::vector<std::pair<const ExtraFormRow*, std::vector<RE::FormID>>> lists;
					for (const auto& row : kExtraRows) {
						if (row.filter) {
							// A list that gives no form of its type is dropped. If all are dropped
							// the test below is false for each cell, so unknown names select
							// nothing rather than everything.
							if (auto ids = selection::FormIDsOfType(r.*(row.filter), row.formType); !ids.empty()) {
								lists.emplace_back(&row, std::move(ids));
							}
						}
					}
					return [lists = std::move(lists)](Cell* cell) {
						for (const auto& [row, ids] : lists) {
							const auto* held = HeldForm(*cell, *row);
							// Forms are compared by ID. The ID is matched only against the list of
							// the same kind, so a music type is not looked up among sky regions.
							if (held && selection::ContainsID(ids, held->formID)) {
								return true;
							}
						}
						return false;
					};
				} };
		}

		// The listed cells pass the gates and the exclusion list too; deleted
		// cells are scanned; a line without a filter group selects none by scan.
		const Selection<R, Cell>& Rules()
		{
			using namespace selection;
			// Because a line without a filter group selects none by scan, one that gives only
			// setCellFlags changes no cell; it has to name cells or filter on extra data.
			static const Selection<R, Cell> rules{
				.directList = &R::filterByCells,
				.direct = Direct::Gated,
				.skipDeleted = false,
				.noGroup = NoGroup::SelectsNone,
				.gates = { LightingTemplateGate(), ModNameContainsGate() },
				.groups = { ExtraDataGroup() },
				.deselect = { FormExclusion<R, Cell>(&R::filterByCellsExcluded) },
			};
			return rules;
		}

		// ---- flags -----------------------------------------------------------------------

		constexpr NamedValue<std::uint16_t> kCellFlags[] = {
			{ "isinteriorcell", Cell::kIsInteriorCell },
			{ "haswater", Cell::kHasWater },
			{ "cantravelfromhere", Cell::kCanTravelFromHere },
			{ "nolodwater", Cell::kNoLODWater },
			{ "hastempdata", Cell::kHasTempData },
			{ "publicarea", Cell::kPublicArea },
			{ "handchanged", Cell::kHandChanged },
			{ "showsky", Cell::kShowSky },
			{ "useskylighting", Cell::kUseSkyLighting },
			{ "warntoleave", Cell::kWarnToLeave },
		};

		// These bits belong to the interior lighting data and not to the cell's own flags, so they
		// can be changed only on cells that have that data.
		constexpr NamedValue<std::uint32_t> kInheritanceFlags[] = {
			{ "ambientcolor", Lighting::kAmbientColor },
			{ "directionalcolor", Lighting::kDirectionalColor },
			{ "fogcolor", Lighting::kFogColor },
			{ "fognear", Lighting::kFogNear },
			{ "fogfar", Lighting::kFogFar },
			{ "directionalrotation", Lighting::kDirectionalRotation },
			{ "directionalfade", Lighting::kDirectionalFade },
			{ "clipdistance", Lighting::kClipDistance },
			{ "fogpower", Lighting::kFogPower },
			{ "fogmax", Lighting::kFogMax },
			{ "lightfadedistances", Lighting::kLightFadeDistances },
		};

		// Set before cleared: a name in both lists ends clear.
		constexpr FlagLines kCellFlagLines{ .record = "cell",
			.setLine = "cell formid {0:08X} enabled cellFlag: {2}",
			.clearLine = "cell formid {0:08X} disabled cellFlag: {2}",
			.unknownSet = "cell formid {0:08X} unknown cellFlag (set): {2}",
			.unknownCleared = "cell formid {0:08X} unknown cellFlag (remove): {2}",
			.unknownLevel = spdlog::level::warn };

		// Cleared before set: a name in both lists ends set.
		constexpr FlagLines kInheritanceFlagLines{ .record = "cell",
			.order = FlagOrder::ClearThenSet,
			.setLine = "cell formid: {0:08X} enabled inheritanceFlag {2}",
			.clearLine = "cell formid: {0:08X} disabled inheritanceFlag {2}",
			.unknownSet = "cell formid: {0:08X} unknown inheritanceFlag: {2}",
			.unknownCleared = "cell formid: {0:08X} invalid inheritanceFlag: {2}",
			.unknownLevel = spdlog::level::warn };

		// ---- interior lighting values -----------------------------------------------

		template <auto Color, auto Channel>
		std::uint8_t& ChannelOf(Lighting& lighting)
		{
			// Both member pointers are template arguments, so each colour channel gets its own
			// plain function whose address fits in a table row. A single member pointer could not
			// reach through two levels.
			return (lighting.*Color).*Channel;
		}

		template <auto Side, auto Channel>
		std::uint8_t& AmbientChannelOf(Lighting& lighting)
		{
			// One level deeper than ChannelOf: the ambient colours, then the side, then the
			// channel.
			return (lighting.directionalAmbientLightingColors.*Side).*Channel;
		}

		// One lighting key and the field it sets: a colour channel (the
		// integer's low eight bits), a float or a 32-bit integer.
		struct LightingStep
		{
			std::string R::*value;
			// Exactly one of channel, real and integer is set in a row. PatchLightingValue tests
			// real, then channel, and takes integer without a test, so a row with all three null
			// would follow a null member pointer.
			std::uint8_t& (*channel)(Lighting& lighting);
			float Lighting::*real;
			std::int32_t Lighting::*integer;
			// A format string with two places, the cell's form ID and then the stored value. It is
			// chosen at run time, so the compiler does not check it.
			const char* line;
		};

		using Ambient = Lighting::DirectionalAmbient;
		using RE::Color;

		// Values are applied and logged in this order, which differs from the order of the keys in
		// Parser.
		constexpr LightingStep kLightingSteps[] = {
			{ &R::fogColorNearRed, &ChannelOf<&Lighting::fogColorNear, &Color::red>, nullptr, nullptr,
				"cell formid: {:08X} changed fogColorNear.red to {}" },
			{ &R::fogColorNearGreen, &ChannelOf<&Lighting::fogColorNear, &Color::green>, nullptr, nullptr,
				"cell formid: {:08X} changed fogColorNear.green to {}" },
			{ &R::fogColorNearBlue, &ChannelOf<&Lighting::fogColorNear, &Color::blue>, nullptr, nullptr,
				"cell formid: {:08X} changed fogColorNear.blue to {}" },
			{ &R::directionalRed, &ChannelOf<&Lighting::directional, &Color::red>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalRed to {}" },
			{ &R::directionalGreen, &ChannelOf<&Lighting::directional, &Color::green>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalGreen to {}" },
			{ &R::directionalBlue, &ChannelOf<&Lighting::directional, &Color::blue>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalBlue to {}" },
			{ &R::ambientBlue, &ChannelOf<&Lighting::ambient, &Color::blue>, nullptr, nullptr, "cell formid: {:08X} changed ambientBlue to {}" },
			{ &R::ambientRed, &ChannelOf<&Lighting::ambient, &Color::red>, nullptr, nullptr, "cell formid: {:08X} changed ambientRed to {}" },
			{ &R::ambientGreen, &ChannelOf<&Lighting::ambient, &Color::green>, nullptr, nullptr,
				"cell formid: {:08X} changed ambientGreen to {}" },
			{ &R::fogNear, nullptr, &Lighting::fogNear, nullptr, "cell formid: {:08X} changed fogNear to {}" },
			{ &R::fogFar, nullptr, &Lighting::fogFar, nullptr, "cell formid: {:08X} changed fogFar to {}" },
			{ &R::fogPower, nullptr, &Lighting::fogPower, nullptr, "cell formid: {:08X} changed fogPower to {}" },
			{ &R::clipDist, nullptr, &Lighting::clipDist, nullptr, "cell formid: {:08X} changed clipDist to {}" },
			{ &R::directionalAmbientXMinRed, &AmbientChannelOf<&Ambient::xMin, &Color::red>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalAmbientXMinRed to {}" },
			{ &R::directionalAmbientXMinGreen, &AmbientChannelOf<&Ambient::xMin, &Color::green>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalAmbientXMinGreen to {}" },
			{ &R::directionalAmbientXMinBlue, &AmbientChannelOf<&Ambient::xMin, &Color::blue>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalAmbientXMinBlue to {}" },
			{ &R::directionalAmbientXMaxRed, &AmbientChannelOf<&Ambient::xMax, &Color::red>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalAmbientXMaxRed to {}" },
			{ &R::directionalAmbientXMaxGreen, &AmbientChannelOf<&Ambient::xMax, &Color::green>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalAmbientXMaxGreen to {}" },
			{ &R::directionalAmbientXMaxBlue, &AmbientChannelOf<&Ambient::xMax, &Color::blue>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalAmbientXMaxBlue to {}" },
			{ &R::directionalAmbientYMinRed, &AmbientChannelOf<&Ambient::yMin, &Color::red>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalAmbientYMinRed to {}" },
			{ &R::directionalAmbientYMinGreen, &AmbientChannelOf<&Ambient::yMin, &Color::green>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalAmbientYMinGreen to {}" },
			{ &R::directionalAmbientYMinBlue, &AmbientChannelOf<&Ambient::yMin, &Color::blue>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalAmbientYMinBlue to {}" },
			{ &R::directionalAmbientYMaxRed, &AmbientChannelOf<&Ambient::yMax, &Color::red>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalAmbientYMaxRed to {}" },
			{ &R::directionalAmbientYMaxGreen, &AmbientChannelOf<&Ambient::yMax, &Color::green>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalAmbientYMaxGreen to {}" },
			{ &R::directionalAmbientYMaxBlue, &AmbientChannelOf<&Ambient::yMax, &Color::blue>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalAmbientYMaxBlue to {}" },
			{ &R::directionalAmbientZMinRed, &AmbientChannelOf<&Ambient::zMin, &Color::red>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalAmbientZMinRed to {}" },
			{ &R::directionalAmbientZMinGreen, &AmbientChannelOf<&Ambient::zMin, &Color::green>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalAmbientZMinGreen to {}" },
			{ &R::directionalAmbientZMinBlue, &AmbientChannelOf<&Ambient::zMin, &Color::blue>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalAmbientZMinBlue to {}" },
			{ &R::directionalAmbientZMaxRed, &AmbientChannelOf<&Ambient::zMax, &Color::red>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalAmbientZMaxRed to {}" },
			{ &R::directionalAmbientZMaxGreen, &AmbientChannelOf<&Ambient::zMax, &Color::green>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalAmbientZMaxGreen to {}" },
			{ &R::directionalAmbientZMaxBlue, &AmbientChannelOf<&Ambient::zMax, &Color::blue>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalAmbientZMaxBlue to {}" },
			{ &R::directionalAmbientSpecularRed, &AmbientChannelOf<&Ambient::specular, &Color::red>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalAmbientSpecularRed to {}" },
			{ &R::directionalAmbientSpecularGreen, &AmbientChannelOf<&Ambient::specular, &Color::green>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalAmbientSpecularGreen to {}" },
			{ &R::directionalAmbientSpecularBlue, &AmbientChannelOf<&Ambient::specular, &Color::blue>, nullptr, nullptr,
				"cell formid: {:08X} changed directionalAmbientSpecularBlue to {}" },
			{ &R::directionalXY, nullptr, nullptr, &Lighting::directionalXY, "cell formid: {:08X} changed directionalXY to {}" },
			{ &R::directionalZ, nullptr, nullptr, &Lighting::directionalZ, "cell formid: {:08X} changed directionalZ to {}" },
		};
		// Three colours of 3 channels give 9, the floats 4, the seven ambient colours 21 and the
		// two rotations 2: 36 in all. Adding or dropping a row stops the build until the number is
		// changed too.
		static_assert(std::size(kLightingSteps) == 36);

		void PatchLightingValue(RE::FormID id, Lighting& lighting, const LightingStep& step, const std::string& value)
		{
			// Floats are read with their own reader; the channels and integers below share the
			// integer one.
			if (step.real) {
				WithFloat(value, [&](float n) {
					lighting.*(step.real) = n;
					spdlog::debug(fmt::runtime(step.line), id, lighting.*(step.real));
				});
				return;
			}
			WithInt(value, [&](std::int32_t n) {
				if (step.channel) {
					auto& channel = step.channel(lighting);
					// Going through the unsigned type keeps the low eight bits: 300 becomes 44 and
					// -1 becomes 255. Values are wrapped, not clamped to 0 to 255.
					channel = static_cast<std::uint8_t>(static_cast<std::uint32_t>(n));
					// Logs the channel after the cut, so a line giving 300 is reported as 44.
					spdlog::debug(fmt::runtime(step.line), id, static_cast<unsigned>(channel));
				} else {
					// The full 32-bit value is stored, negative ones included.
					lighting.*(step.integer) = n;
					spdlog::debug(fmt::runtime(step.line), id, lighting.*(step.integer));
				}
			});
		}

		// Whether the line gives a key of the interior lighting (steps 9 to 11).
		bool GivesLighting(const R& line)
		{
			if (!line.setInheritanceFlags.empty() || !line.removeInheritanceFlags.empty()) {
				return true;
			}
			// Walks the same table that applies the values, so a key added there is covered here
			// without a change.
			for (const auto& step : kLightingSteps) {
				if (IsGiven(line.*(step.value))) {
					return true;
				}
			}
			return false;
		}

		// The interior lighting is there only for cells that have it (interiors):
		// the pointer says so, not the interior flag a line may have set.
		void PatchInteriorLighting(Cell& cell, const R& line)
		{
			auto* lighting = cell.lightingData;
			if (!lighting) {
				// The warning is given only when the line wanted lighting changed. Otherwise a
				// line that sets, say, water height on an exterior cell would log a complaint for
				// nothing.
				if (GivesLighting(line)) {
					spdlog::warn("cell formid: {:08X} has no interior lighting data", cell.formID);
				}
				return;
			}
			// Changes which values the cell inherits from its lighting template. It does not hold
			// back the values below, which are written whichever flags are set.
			PatchFlags(kInheritanceFlagLines, cell.formID, cell.fullName.c_str(), lighting->lightingTemplateInheritanceFlags, kInheritanceFlags,
				line.setInheritanceFlags, line.removeInheritanceFlags);
			// Steps whose key the line lacks are passed on as well, so leaving their fields alone
			// rests with WithFloat and WithInt.
			for (const auto& step : kLightingSteps) {
				PatchLightingValue(cell.formID, *lighting, step, line.*(step.value));
			}
		}

		void PatchWaterHeight(Cell& cell, const std::string& value)
		{
			// Tested first so that a line without the key does not end in the invalid-value
			// warning below.
			if (!IsGiven(value)) {
				return;
			}
			// "null" in any letter case is caught before the text is read as a number and stores
			// -129, the height the log line calls the default.
			if (LowercaseCopy(value) == "null") {
				cell.waterHeight = -129.0F;
				spdlog::debug("cell formid {:08X} reset waterHeight to default", cell.formID);
			} else if (const auto n = ReadFloat(value)) {
				cell.waterHeight = *n;
				// Printed with six decimals, so 12.5 is logged as 12.500000.
				spdlog::debug("cell formid {:08X} set waterHeight to {:.6f}", cell.formID, cell.waterHeight);
			} else {
				// Text that is neither "null" nor a number leaves the height as it was.
				spdlog::warn("Invalid waterHeight '{}' for cell {:08X}", value, cell.formID);
			}
		}
	}

	patch_instruction create_patch_instruction(const std::string& line)
	{
		return Parser().Parse(line);
	}

	void readConfig(const std::string& folder)
	{
		// Passes the parser and the batch processor to the folder walker, which ties the two
		// functions together without their calling each other.
		ReadConfigFolder<patch_instruction>(folder, create_patch_instruction, process_patch_instructions);
	}

	void process_patch_instructions(const std::vector<patch_instruction>& tokens)
	{
		// Rules picks the cells for each instruction, and patch is the function run on them.
		ProcessInstructions(tokens, Rules(), patch);
	}

	void* patch(const patch_instruction& line, RE::TESObjectCELL* curobj)
	{
		// Used without a null test, so the caller must pass a real cell.
		auto* cell = curobj;
		const auto id = cell->formID;
		auto name = [cell] { return cell->fullName.c_str(); };

		// Setting or clearing isinteriorcell here does not add or remove lighting data, and
		// PatchInteriorLighting goes by that data.
		PatchFlags(kCellFlagLines, id, name(), cell->cellFlags, kCellFlags, line.setCellFlags, line.removeCellFlags);
		PatchWaterHeight(*cell, line.waterHeight);
		// A line may give several of these keys; each row handles its own value and leaves the
		// other kinds alone.
		for (const auto& row : kExtraRows) {
			PatchExtraForm(*cell, row, line.*(row.value));
		}
		PatchInteriorLighting(*cell, line);
		// Stands outside PatchInteriorLighting because the template is a field of the cell itself
		// and can be changed on cells without lighting data, where that method returns early.
		PatchFormOrNull({ "cell formid: {0:08X} {1} changed lightingTemplate {3:08X}", "cell formid: {0:08X} {1} changed lightingTemplate to null",
							{ .anyCase = true } },
			id, name(), cell->lightingTemplate, line.lightingTemplate);
		// Comes last, so the lighting template line above still logs the name the cell had before.
		PatchFullName("cell", id, *cell, line.fullName);
		// The result carries nothing: the cell has been changed in place.
		return nullptr;
	}
}
