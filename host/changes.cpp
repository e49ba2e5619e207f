#include "changes.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "gamedata.h"

namespace gamedata
{
	namespace
	{
		using json = nlohmann::ordered_json;

		// The keys that name a form rather than hold its data.
		bool NamesTheForm(std::string_view key)
		{
			return key == "type" || key == "id";
		}

		// Texts the game holds as bytes that are no UTF-8 are written with
		// U+FFFD: such a text and the one a file gave back differ in their bytes
		// but not as any file shows them, which is what the changes list.
		bool SameAsWritten(const json& a, const json& b)
		{
			return JsonText(a) == JsonText(b);
		}

		json Change(const json& before, const json& after)
		{
			return { { "before", before }, { "after", after } };
		}
	}

	json Changes(const json& before, const json& after)
	{
		std::unordered_map<std::string, const json*> formsBefore;
		for (const auto& form : before.at("forms")) {
			formsBefore.emplace(form.at("id").get<std::string>(), &form);
		}
		std::unordered_set<std::string> formsAfter;
		for (const auto& form : after.at("forms")) {
			formsAfter.insert(form.at("id").get<std::string>());
		}
		json forms = json::array();
		json added = json::array();
		for (const auto& form : after.at("forms")) {
			const auto found = formsBefore.find(form.at("id").get<std::string>());
			if (found == formsBefore.end()) {
				// A form the run made: named, marked, and every key with its value.
				json entry{ { "type", form.at("type") }, { "id", form.at("id") } };
				if (const auto editorID = form.find("editorId"); editorID != form.end()) {
					entry["editorId"] = *editorID;
				}
				entry["added"] = true;
				for (const auto& [key, value] : form.items()) {
					if (!NamesTheForm(key) && key != "editorId") {
						entry[key] = value;
					}
				}
				added.push_back(std::move(entry));
				continue;
			}
			const json& old = *found->second;
			json changed = json::object();
			for (const auto& [key, value] : form.items()) {
				if (NamesTheForm(key)) {
					continue;
				}
				const auto was = old.find(key);
				if (was == old.end()) {
					changed[key] = Change(nullptr, value);
				} else if (*was != value && !SameAsWritten(*was, value)) {
					changed[key] = Change(*was, value);
				}
			}
			for (const auto& [key, value] : old.items()) {
				if (!NamesTheForm(key) && !form.contains(key)) {
					changed[key] = Change(value, nullptr);
				}
			}
			if (changed.empty()) {
				continue;
			}
			json entry{ { "type", form.at("type") }, { "id", form.at("id") } };
			// The editor ID names the form too, unless the run changed it.
			if (const auto editorID = form.find("editorId"); editorID != form.end() && !changed.contains("editorId")) {
				entry["editorId"] = *editorID;
			}
			entry.update(changed);
			forms.push_back(std::move(entry));
		}
		for (auto& entry : added) {
			forms.push_back(std::move(entry));
		}
		// A form the run deleted is in no dump after it: named, and marked.
		for (const auto& form : before.at("forms")) {
			if (formsAfter.contains(form.at("id").get<std::string>())) {
				continue;
			}
			json entry{ { "type", form.at("type") }, { "id", form.at("id") } };
			if (const auto editorID = form.find("editorId"); editorID != form.end()) {
				entry["editorId"] = *editorID;
			}
			entry["removed"] = true;
			forms.push_back(std::move(entry));
		}
		return { { "forms", std::move(forms) } };
	}


	std::string ChangesText(const json& changes)
	{
		std::string text = "{ \"forms\": [";
		const char* separator = "\n";
		for (const auto& form : changes.at("forms")) {
			text += separator;
			separator = ",\n";
			text += "  {";
			const char* next = " ";
			// After "added": true, the form's keys, one a line, each with its value.
			bool values = false;
			for (const auto& [key, value] : form.items()) {
				const std::string name = JsonText(key) + ": ";
				if (values) {
					text += ",\n    " + name + JsonText(value);
				} else if (NamesTheForm(key) || !value.is_object()) {
					text += next + name + JsonText(value);
					next = ", ";
					values = key == "added";
				} else {
					text += ",\n    " + name + "{ \"before\": " + JsonText(value.at("before")) + ", \"after\": " + JsonText(value.at("after")) + " }";
				}
			}
			text += " }";
		}
		text += "\n] }\n";
		return text;
	}
}
