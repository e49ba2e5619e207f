// Game-data fields of cells and locations.
#include <bitset>
#include <iterator>
#include <mutex>
#include <shared_mutex>

#include "RE/Cells.h"
#include "gamedata_fields.h"

namespace gamedata::detail
{
	namespace
	{
		// The forms a cell keeps in its extra data: an object whose keys name
		// the kinds the cell has.
		struct CellExtraData
		{
			// Held by reference, so the cell must outlive this wrapper.
			RE::TESObjectCELL& cell;
		};

		// One kind of form-holding extra data of a cell.
		struct CellExtraKind
		{
			const char* key;
			// Finds the kind's node and presence bit in the store; formType below is instead the
			// type asked of the form that a node holds.
			RE::ExtraDataType type;
			FormType formType;
			// The node must be of this row's type, because the cast behind the pointer is not
			// checked. Callers get it from GetByType with the same row's type.
			RE::GameForm* (*get)(const RE::BSExtraData& node);
			// A new node of the kind holding the form, added to the store.
			void (*add)(RE::ExtraDataStore& store, RE::GameForm* form, const Context& ctx, const char* name);
		};

		// Makes a table row from an extra-data class, which must offer kType, a Form type with its
		// own kType, and a form member. The lambdas capture nothing, so they convert to the plain
		// function pointers of the row.
		template <class Extra>
		constexpr CellExtraKind Kind(const char* key)
		{
			return { key, Extra::kType, Extra::Form::kType, [](const RE::BSExtraData& node) -> RE::GameForm* { return static_cast<const Extra&>(node).form; },
				[](RE::ExtraDataStore& store, RE::GameForm* form, const Context& ctx, const char* name) {
					// The downcast is unchecked and relies on the form having been looked up with
					// this row's formType. A null form stays null.
					AddExtra<Extra>(store, ctx, name).form = static_cast<typename Extra::Form*>(form);
				} };
		}

		// The position of a row is also its bit in the bitsets below, so acousticSpace is bit 0
		// and encounterZone bit 4. The keys are repeated in the error text of
		// extraDataWithoutNode, which must change along with this table.
		const CellExtraKind kCellExtraKinds[] = {
			Kind<RE::ExtraCellAcousticSpace>("acousticSpace"),
			Kind<RE::ExtraCellMusicType>("musicType"),
			Kind<RE::ExtraCellSkyRegion>("skyRegion"),
			Kind<RE::ExtraCellImageSpace>("imageSpace"),
			Kind<RE::ExtraEncounterZone>("encounterZone"),
		};

		constexpr std::size_t kCellExtraKindCount = std::size(kCellExtraKinds);

		// Whether the store marks the kind present without a node of it. The
		// caller holds the store's lock.
		bool MarkedWithoutNode(const RE::ExtraDataStore& store, const CellExtraKind& kind)
		{
			// The presence bit alone does not tell, as it says nothing about a node. Bit set and
			// no node gives true; bit set with a node, or bit clear, gives false.
			return store.HasType(kind.type) && !store.GetByType(kind.type);
		}

		// Works in three steps: note the bare marks and remove the listed kinds, add a node for
		// each key given, then put the marks back. A cell with musicType and imageSpace that reads
		// an object with only musicType ends up without imageSpace.
		void ReadValue(CellExtraData ref, Value& v, const Context& ctx, const char* name)
		{
			auto& store = ref.cell.extraList;
			// The extra data is the value's whole: what it leaves out the cell has
			// not. A kind marked without a node stays marked: that is the field
			// extraDataWithoutNode.
			std::bitset<kCellExtraKindCount> marked;
			{
				std::unique_lock guard(store.lock);
				for (std::size_t i = 0; i < kCellExtraKindCount; ++i) {
					// Must come before Remove, after which the store can no longer tell a bare
					// mark from an absent kind.
					marked[i] = MarkedWithoutNode(store, kCellExtraKinds[i]);
					store.Remove(kCellExtraKinds[i].type);
				}
			}
			std::vector<KeyReader> readers;
			for (const auto& kind : kCellExtraKinds) {
				// Capturing the row by reference is sound because it lives in the static table,
				// not in the loop. The store's lock has been released by now, so forms are looked
				// up without holding it.
				readers.push_back({ kind.key, [&store, &kind, &ctx](Value& x) { kind.add(store, FormRef(x, ctx, kind.key, kind.formType), ctx, kind.key); } });
			}
			ReadKeys(v, ctx, name, readers);
			std::unique_lock guard(store.lock);
			for (std::size_t i = 0; i < kCellExtraKindCount; ++i) {
				if (marked[i]) {
					// Only the presence bit is set, so a kind that was marked and has now been
					// given a node keeps that node.
					store.MarkPresent(kCellExtraKinds[i].type);
				}
			}
		}
		json WriteValue(const CellExtraData& ref)
		{
			json out = json::object();
			const auto& store = ref.cell.extraList;
			// Shared is enough, since nothing is changed; it is held until the object is complete,
			// so the kinds belong to one state of the store.
			std::shared_lock guard(store.lock);
			for (const auto& kind : kCellExtraKinds) {
				// Asks for the node and not the presence bit: a kind that is only marked is left
				// out here and appears in extraDataWithoutNode.
				if (const auto* node = store.GetByType(kind.type)) {
					out[kind.key] = FormRefJson(kind.get(*node));
				}
			}
			return out;
		}

		// The kinds of the cell's extra data whose presence bit its store has set
		// while it holds no node of them: the store says it has the kind and
		// finds none. Applied after the other fields, so that extraData, which
		// must give no node of a listed kind, may stand anywhere.
		struct CellExtraWithoutNode
		{
			RE::TESObjectCELL& cell;
		};

		// The list is checked at once, but the store is changed only in the AfterFields callback,
		// when the nodes from extraData are known.
		void ReadValue(CellExtraWithoutNode ref, Value& v, const Context& ctx, const char* name)
		{
			std::bitset<kCellExtraKindCount> listed;
			ReadItems(v, ctx, name, "a list of extraData keys", [&](Value& item) {
				const bool isText = item.kind() == Value::Kind::String;
				// An item that is not a string is kept as its JSON text for the error message. The
				// isText test in the search stops such text from ever matching a key.
				const std::string_view text = isText ? item.Text() : item.Json();
				const auto* kind = std::find_if(std::begin(kCellExtraKinds), std::end(kCellExtraKinds),
					[&](const CellExtraKind& k) { return isText && text == k.key; });
				if (kind == std::end(kCellExtraKinds)) {
					throw Error(fmt::format("{}: {} lists {}, which is none of acousticSpace, musicType, skyRegion, imageSpace, encounterZone",
						ctx.where(), name, isText ? fmt::format("'{}'", text) : std::string(text)));
				}
				// Turns the found row into its bit: skyRegion is the third row, so it sets
				// listed[2].
				const auto i = static_cast<std::size_t>(kind - std::begin(kCellExtraKinds));
				if (listed[i]) {
					throw Error(fmt::format("{}: {} lists {} twice", ctx.where(), name, kind->key));
				}
				listed[i] = true;
			});
			// The bitset and the name pointer are copied because this function has returned when
			// the callback runs. The store and the context are captured by reference and must
			// still exist then.
			ctx.AfterFields([&store = ref.cell.extraList, listed, &ctx, name] {
				std::unique_lock guard(store.lock);
				for (std::size_t i = 0; i < kCellExtraKindCount; ++i) {
					const auto& kind = kCellExtraKinds[i];
					const bool hasNode = store.GetByType(kind.type) != nullptr;
					// A kind cannot both have a node and be listed as having none, so the two
					// fields contradict each other.
					if (listed[i] && hasNode) {
						throw Error(fmt::format("{}: {} lists {}, which extraData gives a node of", ctx.where(), name, kind.key));
					}
					if (listed[i]) {
						store.MarkPresent(kind.type);
					} else if (!hasNode) {
						// Clears a mark that the list leaves out. The hasNode test matters: Remove
						// on a kind with a node would drop what extraData gave.
						store.Remove(kind.type);
					}
				}
			});
		}
		json WriteValue(const CellExtraWithoutNode& ref)
		{
			json out = json::array();
			const auto& store = ref.cell.extraList;
			// MarkedWithoutNode expects its caller to hold the lock, and one lock covers all the
			// rows.
			std::shared_lock guard(store.lock);
			for (const auto& kind : kCellExtraKinds) {
				if (MarkedWithoutNode(store, kind)) {
					out.push_back(kind.key);
				}
			}
			return out;
		}

		// The lighting of an interior cell: null for none (an exterior cell), or
		// an object of its values; values left out are 0.
		struct InteriorLighting
		{
			RE::TESObjectCELL& cell;
		};

		// Names one colour by a member pointer. Exactly one of the two is set, depending on
		// whether the colour lies in INTERIOR_DATA itself or in its directional ambient part.
		struct LightingColor
		{
			const char* key;
			RE::Color RE::INTERIOR_DATA::*color = nullptr;
			RE::Color RE::INTERIOR_DATA::DirectionalAmbient::*ambient = nullptr;
		};

		constexpr LightingColor kLightingColors[] = {
			{ "ambient", &RE::INTERIOR_DATA::ambient },
			{ "directional", &RE::INTERIOR_DATA::directional },
			{ "fogColorNear", &RE::INTERIOR_DATA::fogColorNear },
			{ "directionalAmbientXMax", nullptr, &RE::INTERIOR_DATA::DirectionalAmbient::xMax },
			{ "directionalAmbientXMin", nullptr, &RE::INTERIOR_DATA::DirectionalAmbient::xMin },
			{ "directionalAmbientYMax", nullptr, &RE::INTERIOR_DATA::DirectionalAmbient::yMax },
			{ "directionalAmbientYMin", nullptr, &RE::INTERIOR_DATA::DirectionalAmbient::yMin },
			{ "directionalAmbientZMax", nullptr, &RE::INTERIOR_DATA::DirectionalAmbient::zMax },
			{ "directionalAmbientZMin", nullptr, &RE::INTERIOR_DATA::DirectionalAmbient::zMin },
			{ "directionalAmbientSpecular", nullptr, &RE::INTERIOR_DATA::DirectionalAmbient::specular },
		};

		// Reader and writer both reach a colour through here, so they cannot disagree on where it
		// is. For fogColorNear the first pointer is set and used; for directionalAmbientXMax it is
		// null, so the ambient one is applied to the nested struct.
		RE::Color& ColorOf(RE::INTERIOR_DATA& data, const LightingColor& c)
		{
			return c.color ? data.*(c.color) : data.directionalAmbientLightingColors.*(c.ambient);
		}

		// Shared by reader and writer: a row added here is both accepted as a key and written out.
		constexpr std::pair<const char*, float RE::INTERIOR_DATA::*> kLightingFloats[] = {
			{ "fogNear", &RE::INTERIOR_DATA::fogNear },
			{ "fogFar", &RE::INTERIOR_DATA::fogFar },
			{ "fogPower", &RE::INTERIOR_DATA::fogPower },
			{ "clipDist", &RE::INTERIOR_DATA::clipDist },
		};
		constexpr std::pair<const char*, std::int32_t RE::INTERIOR_DATA::*> kLightingInts[] = {
			{ "directionalXY", &RE::INTERIOR_DATA::directionalXY },
			{ "directionalZ", &RE::INTERIOR_DATA::directionalZ },
		};

		// Builds one key reader per table row and fills a new block with them. Values of the
		// cell's earlier lighting are not carried over.
		void ReadValue(InteriorLighting ref, Value& v, const Context& ctx, const char* name)
		{
			if (v.IsNull()) {
				ref.cell.lightingData = nullptr;
				return;
			}
			auto* data = HeapNew<RE::INTERIOR_DATA>(ctx, name);
			std::vector<KeyReader> readers;
			for (const auto& c : kLightingColors) {
				// The row is captured by reference into the static table, while the data pointer
				// is copied; both stay valid while ReadKeys runs the readers.
				readers.push_back({ c.key, [data, &c, &ctx](Value& x) { ReadValue(ColorValue{ ColorOf(*data, c) }, x, ctx, c.key); } });
			}
			for (const auto& f : kLightingFloats) {
				readers.push_back({ f.first, [data, &f, &ctx](Value& x) { ReadValue(data->*(f.second), x, ctx, f.first); } });
			}
			for (const auto& i : kLightingInts) {
				// These go through Integer with an explicit width, unlike the floats, which
				// ReadValue handles by the type of the member.
				readers.push_back({ i.first, [data, &i, &ctx](Value& x) { data->*(i.second) = Integer<std::int32_t>(x, ctx, i.first); } });
			}
			readers.push_back({ "inheritanceFlags",
				[data, &ctx](Value& x) { data->lightingTemplateInheritanceFlags = Integer<std::uint32_t>(x, ctx, "inheritanceFlags"); } });
			ReadKeys(v, ctx, name, readers);
			// Assigned last, so that an exception from a key leaves the cell with its former
			// lighting.
			ref.cell.lightingData = data;
		}
		json WriteValue(const InteriorLighting& ref)
		{
			auto* data = ref.cell.lightingData;
			if (!data) {
				return nullptr;
			}
			json out = json::object();
			for (const auto& c : kLightingColors) {
				// ColorOf needs a non-const reference, though the colour is only read here.
				out[c.key] = WriteValue(ColorValue{ ColorOf(*data, c) });
			}
			for (const auto& [key, field] : kLightingFloats) {
				out[key] = FloatJson(data->*field);
			}
			for (const auto& [key, field] : kLightingInts) {
				out[key] = data->*field;
			}
			out["inheritanceFlags"] = data->lightingTemplateInheritanceFlags;
			return out;
		}

		// Registers two record types in one initialiser. Each block has its own T and its own
		// vector, so the fields of cells and locations cannot mix.
		const bool worldFieldsRegistered = [] {
			{
				using T = RE::TESObjectCELL;
				std::vector<Field> f;
				f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
				f.push_back(MakeField<T>("cellFlags", [](T& x) -> auto& { return x.cellFlags; }));
				f.push_back(MakeField<T>("waterHeight", [](T& x) -> auto& { return x.waterHeight; }));
				// This and the next field look at the same store from two sides: kinds with a
				// node, and kinds with only the mark.
				f.push_back(MakeField<T>("extraData", [](T& x) { return CellExtraData{ x }; }));
				f.push_back(MakeField<T>("extraDataWithoutNode", [](T& x) { return CellExtraWithoutNode{ x }; }));
				f.push_back(MakeField<T>("interiorLighting", [](T& x) { return InteriorLighting{ x }; }));
				f.push_back(MakeField<T>("lightingTemplate", [](T& x) -> auto& { return x.lightingTemplate; }));
				RegisterFields(T::kType, std::move(f));
			}
			{
				using T = RE::BGSLocation;
				std::vector<Field> f;
				f.push_back(MakeField<T>("name", [](T& x) -> auto& { return x.fullName; }));
				// Selects the keyword base of the location by its return type, as the record
				// itself has no conversion to use.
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
