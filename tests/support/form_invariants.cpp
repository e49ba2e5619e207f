#include "support/form_invariants.h"

#include <unordered_set>

#include <fmt/format.h>

#include "RE/Forms.h"
#include "platform/game.h"

namespace testing_support
{
	std::vector<std::string> FormArrayProblems()
	{
		std::vector<std::string> problems;
		const auto forms = platform::AllForms();
		const std::unordered_set<const RE::GameForm*> known(forms.begin(), forms.end());
		const RE::GameForm* current = nullptr;
		auto report = [&](std::string_view what, std::string_view rule) {
			problems.push_back(fmt::format("form {:08X} {}: {}", current->formID, what, rule));
		};
		// A live block that holds `count` entries of `size` bytes, or null with count 0.
		auto holds = [&](std::string_view what, const void* data, std::size_t count, std::size_t size) {
			if (!data) {
				if (count != 0) report(what, fmt::format("null with count {}", count));
				return false;
			}
			if (!platform::heap::IsLiveBlock(data)) {
				report(what, "not a live block of the game heap");
				return false;
			}
			if (platform::heap::BlockSize(data) < count * size) {
				report(what, fmt::format("block of {} bytes for {} entries", platform::heap::BlockSize(data), count));
				return false;
			}
			return true;
		};
		// An entry a form of the game of the type (none: any type); null only where allowed.
		auto entry = [&](std::string_view what, const RE::GameForm* form, RE::FormType type, bool mayBeNull) {
			if (!form) {
				if (!mayBeNull) report(what, "null entry");
			} else if (!known.contains(form)) {
				report(what, "entry that is not a form of the game");
			} else if (type != RE::FormType::None && !form->Is(type)) {
				report(what, "entry of another form type");
			}
		};

		for (auto* form : forms) {
			current = form;
			if (const auto* keywords = RE::FormKeywordList(form);
				keywords && holds("keywords", keywords->keywords, keywords->numKeywords, sizeof(RE::BGSKeyword*))) {
				for (const auto* keyword : *keywords) entry("keywords", keyword, RE::FormType::Keyword, false);
			}
			if (const auto* model = RE::FormModel(form); model && holds("alternate textures", model->alternateTextures,
															  model->numAlternateTextures, sizeof(RE::AlternateTextureEntry))) {
				for (std::uint32_t i = 0; i < model->numAlternateTextures; ++i)
					entry("alternate textures", model->alternateTextures[i].textureSet, RE::FormType::TextureSet, true);
			}
			if (const auto* list = form->As<RE::BGSListForm>()) {
				if (list->forms.size() > list->forms.capacity()) report("forms", "size beyond capacity");
				if (holds("forms", list->forms.data(), list->forms.capacity(), sizeof(RE::GameForm*))) {
					for (const auto* item : list->forms) entry("forms", item, RE::FormType::None, true);
				}
			}
		}
		if (const auto invalid = platform::heap::InvalidReleases()) {
			problems.push_back(fmt::format("{} releases of blocks the game heap did not give out", invalid));
		}
		return problems;
	}
}
