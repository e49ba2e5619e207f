#include <chrono>

#include <spdlog/spdlog.h>

#include "RE/Forms.h"
#include "main/patchers.h"
#include "main/plugin.h"
#include "main/settings.h"

namespace
{
	using Clock = std::chrono::system_clock;

	// Whole microseconds, as seconds.
	double SecondsSince(Clock::time_point start)
	{
		const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
		return static_cast<double>(us) / 1'000'000.0;
	}

	void CreateStyleKeyword()
	{
		auto* keyword = RE::CreateFormOfType(RE::FormType::Keyword);
		if (keyword) {
			RE::FixedStringRelease(keyword->editorID);
			RE::FixedStringAssign(keyword->editorID, "Tarnwick_RandomVisualStyleAssigned");
		}
	}

	void RunPatchers()
	{
		for (const auto& row : PatcherTable()) {
			if (ReadSettingInt("Patcher", row.key, 0) == 0) {
				continue;
			}
			const auto start = Clock::now();
			row.entry(std::string(kPatchRoot) + row.folder);
			spdlog::info(">>>>>>>>>>>>>>>>>>>>>>>>>>> {} Patcher finished in {} seconds", row.name, SecondsSince(start));
		}
	}

	void OnDataLoaded()
	{
		const auto start = Clock::now();
		CreateStyleKeyword();
		RunPatchers();
		spdlog::info(">>>>>>>>>>>>>>>>>>>>>>>>>>> Game load finished in {} seconds", SecondsSince(start));
	}
}

void MessageHandler(SKSE::MessagingInterface::Message* message)
{
	if (!message) {
		return;
	}
	switch (message->type) {
	case SKSE::MessagingInterface::kDataLoaded:
		OnDataLoaded();
		break;
	default:
		break;
	}
}
