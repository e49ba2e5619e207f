/*
 * Selects locations by the filters of a config line and changes their keywords, name, music type,
 * parent location and crime faction. The parser fills one instruction per line, the rules decide
 * which locations it applies to, and patch makes the changes on one location at a time. Most of
 * them go through the shared patch helpers; the parent has its own path, because a careless one
 * could make the chain of parents loop.
 */
#include "location/location.h"

#include <unordered_set>

#include <spdlog/spdlog.h>

#include "utility/changing/patch_blocks.h"
#include "utility/reading/config_walk.h"
#include "utility/selecting/filters.h"
#include "utility/selecting/selection.h"

namespace LOCATION
{
	namespace
	{
		using R = patch_instruction;
		using Key = InstructionKey<R>;
		using Location = RE::BGSLocation;

		const InstructionParser<R>& Parser()
		{
			// Most values end at the next colon. fullName is instead enclosed in tildes, so a name
			// may contain colons but no tilde.
			static const InstructionParser<R> parser{
				Key::List(&R::filterByLocations, "filterByLocations\\s*=([^:]+)"),
				Key::List(&R::filterByLocationsExcluded, "filterByLocationsExcluded\\s*=([^:]+)"),
				Key::List(&R::filterByKeywords, "filterByKeywords\\s*=([^:]+)"),
				Key::List(&R::filterByKeywordsOr, "filterByKeywordsOr\\s*=([^:]+)"),
				Key::List(&R::filterByKeywordsExcluded, "filterByKeywordsExcluded\\s*=([^:]+)"),
				Key::Single(&R::fullName, "fullName\\s*=\\s*~([^~]+)~"),
				Key::List(&R::keywordsToAdd, "keywordsToAdd\\s*=([^:]+)"),
				Key::List(&R::keywordsToRemove, "keywordsToRemove\\s*=([^:]+)"),
				Key::Replacing(&R::filterByModNames, "filterByModNames\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContains, "filterByEditorIdContains\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsOr, "filterByEditorIdContainsOr\\s*=([^:]+)"),
				Key::Replacing(&R::filterByEditorIdContainsExcluded, "filterByEditorIdContainsExcluded\\s*=([^:]+)"),
				Key::Replacing(&R::filterByMusicType, "filterByMusicType\\s*=([^:]+)"),
				Key::Replacing(&R::filterByParentLocation, "filterByParentLocation\\s*=([^:]+)"),
				Key::Replacing(&R::filterByUnreportedCrimeFaction, "filterByUnreportedCrimeFaction\\s*=([^:]+)"),
				Key::Single(&R::musicType, "musicType\\s*=([^:]+)"),
				Key::Single(&R::unreportedCrimeFaction, "unreportedCrimeFaction\\s*=([^:]+)"),
				Key::Single(&R::parentLocation, "parentLocation\\s*=([^:]+)"),
			};
			return parser;
		}

		const Selection<R, Location>& Rules()
		{
			using namespace selection;
			// Each lambda tells its reference group which pointer of the location to compare with
			// the forms named under the key. The entries under deselect take away locations that
			// the other parts let through.
			static const Selection<R, Location> rules{
				.directList = &R::filterByLocations,
				.gates = { ModNamesGate<R, Location>(&R::filterByModNames) },
				.groups = { ReferenceGroup<R, Location, RE::TESFaction>(&R::filterByUnreportedCrimeFaction,
								[](const Location& l) { return l.unreportedCrimeFaction; }),
					ReferenceGroup<R, Location, Location>(&R::filterByParentLocation, [](const Location& l) { return l.parentLoc; }),
					ReferenceGroup<R, Location, RE::BGSMusicType>(&R::filterByMusicType, [](const Location& l) { return l.musicType; }),
					EditorIDGroup<R, Location>(&R::filterByEditorIdContains, &R::filterByEditorIdContainsOr),
					KeywordGroup<R, Location>(&R::filterByKeywords, &R::filterByKeywordsOr) },
				.deselect = { FormExclusion<R, Location>(&R::filterByLocationsExcluded),
					EditorIDExclusion<R, Location>(&R::filterByEditorIdContainsExcluded), KeywordExclusion<R, Location>(&R::filterByKeywordsExcluded) },
			};
			return rules;
		}

		// Whether `parent` is the location or stands below it: code that walks
		// parents would then loop. A chain that loops already ends the walk.
		bool WouldMakeCycle(const Location* location, const Location* parent)
		{
			std::unordered_set<const Location*> walked;
			// Climbs from the proposed parent upwards. If A lies in B and B in C, making A the
			// parent of C walks A, B, C, meets C itself and returns true. The insert fails on a
			// location already seen, which ends the walk where the chain loops without this
			// location.
			for (const auto* at = parent; at && walked.insert(at).second; at = at->parentLoc) {
				if (at == location) {
					return true;
				}
			}
			return false;
		}

		void PatchParentLocation(Location& location, const std::string& value)
		{
			WithFormOrNull<Location>(value, {}, [&](Location* parent) {
				// A null parent means the line asked to clear the field. That can't close a loop,
				// so it needs no test; only a real parent goes through WouldMakeCycle, and a
				// refused one leaves the old parent in place.
				if (!parent) {
					location.parentLoc = nullptr;
					spdlog::debug("location formid: {:08X} changed parentLoc to null", location.formID);
				} else if (WouldMakeCycle(&location, parent)) {
					spdlog::warn("location formid: {:08X} parentLoc {:08X} refused: it would make a cycle", location.formID, parent->formID);
				} else {
					location.parentLoc = parent;
					spdlog::debug("location formid: {:08X} changed parentLoc to {:08X}", location.formID, parent->formID);
				}
			});
		}
	}

	patch_instruction create_patch_instruction(const std::string& line)
	{
		return Parser().Parse(line);
	}

	void readConfig(const std::string& folder)
	{
		ReadConfigFolder<patch_instruction>(folder, create_patch_instruction, process_patch_instructions);
	}

	void process_patch_instructions(const std::vector<patch_instruction>& tokens)
	{
		ProcessInstructions(tokens, Rules(), patch);
	}

	// The location must not be null, as its form ID is read at once. The return value is null in
	// every case and carries no result.
	void* patch(const patch_instruction& line, RE::BGSLocation* curobj)
	{
		auto* location = curobj;
		const auto id = location->formID;
		// Both keyword lists go in one call that asks for removal before addition.
		PatchKeywords("location", id, *location, line.keywordsToAdd, line.keywordsToRemove, nullptr, KeywordAddLine::WhenHeld, KeywordNameIn::Added,
			KeywordOrder::RemoveThenAdd);
		PatchFullName("location", id, *location, line.fullName);
		PatchFormOrNull({ "location formid: {0:08X} changed musicType to {3:08X}", "location {0:08X} changed musicType to null" }, id, {},
			location->musicType, line.musicType);
		// Not PatchFormOrNull like its neighbours, since that call would have no place for the
		// cycle test.
		PatchParentLocation(*location, line.parentLocation);
		PatchFormOrNull({ "location {0:08X} changed unreportedCrimeFaction to {3:08X}",
							"location formid: {0:08X} cleared unreportedCrimeFaction (set to null)" },
			id, {}, location->unreportedCrimeFaction, line.unreportedCrimeFaction);
		return nullptr;
	}
}
