/*
 * Turns config lines into per-reference records kept in one shared map. readConfig gives the
 * folder walk its parse and process callbacks; each FormID that can be built reaches patch, which
 * writes to refrData. Results pile up there across calls, and the caller gets a copy.
 */
#include "reference/reference.h"

#include <spdlog/spdlog.h>

#include "utility/reading/config_walk.h"
#include "utility/selecting/identifiers.h"

namespace REFERENCE
{
	RefrData refrData;

	namespace
	{
		using Key = InstructionKey<patch_instruction>;

		const InstructionParser<patch_instruction>& Parser()
		{
			static const InstructionParser<patch_instruction> parser{
				Key::List(&patch_instruction::filterByRefs, "filterByRefs\\s*=([^:]+)"),
				Key::List(&patch_instruction::filterByRefsExcluded, "filterByRefsExcluded\\s*=([^:]+)"),
				Key::Single(&patch_instruction::replaceBaseObject, "replaceBaseObject\\s*=([^:]+)"),
				Key::Single(&patch_instruction::disable, "disable\\s*=([^:]+)"),
			};
			return parser;
		}
	}

	patch_instruction create_patch_instruction(const std::string& line)
	{
		return Parser().Parse(line);
	}

	RefrData readConfig(const std::string& folder)
	{
		ReadConfigFolder<patch_instruction>(folder, create_patch_instruction, process_patch_instructions);
		return refrData;
	}

	// References are named only directly, by FormID: no scan, no filter, and
	// the FormID need not name a reference that exists.
	void process_patch_instructions(const std::vector<patch_instruction>& tokens)
	{
		spdlog::debug("processing patch instructions");
		for (const auto& line : tokens) {
			for (const auto& identifier : line.filterByRefs) {
				// 0 also for a plugin that is not loaded.
				if (const auto formID = BuildFormIDFromIdentifier(identifier); formID != 0) {
					patch(line, formID);
				}
			}
		}
	}

	void* patch(patch_instruction line, RE::FormID formID)
	{
		if (IsGiven(line.replaceBaseObject)) {
			auto* form = ResolveIdentifierToForm(line.replaceBaseObject);
			if (RE::FormBoundObjectCheck(form)) {
				// operator[] creates the entry on first use, so it runs only after the form has
				// passed the check. A later line for the same FormID overwrites the pointer.
				refrData.refrs[formID].replaceBaseObject = form;
				spdlog::debug("refr formid to replace: {:08X} ", formID);
			}
		}
		// Nothing here writes false, so a later line cannot undo an earlier disable.
		if (line.disable == "true") {
			refrData.refrs[formID].disable = true;
			spdlog::debug("refr formid: {:08X} disabled", formID);
		}
		return nullptr;
	}
}
