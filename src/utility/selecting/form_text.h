#pragma once
// The texts of a form that filters search needles in (editor ID, full name),
// lower-cased, and the needle tests on them. The editor IDs the provider
// serves cannot change while the game runs, so a scan reads each once per
// config walk and keeps it by the form's place in the scanned array.
#include <cstddef>
#include <string>
#include <vector>

#include "RE/GameForm.h"

namespace selection
{
	// Valid until the next call on the thread.
	const std::string& LowerEditorID(const RE::GameForm* form);
	// The full name, lower-cased; "" when the form has none. Valid until the next call on the thread.
	const std::string& LowerFullName(const RE::GameForm* form);
	// A lower-cased text of a form that needles are searched in.
	using FormText = const std::string& (*)(const RE::GameForm* form);

	// Lower-cased needles.
	std::vector<std::string> LowerAll(const std::vector<std::string>& needles);
	// A lower-cased needle occurs in the lower-cased text (an empty needle always does).
	bool ContainsNeedle(const std::string& lowerText, const std::string& lowerNeedle);
	// Every needle of `all` found (stops at the first one not found) and, when
	// `any` is not empty, one of `any`.
	bool NeedlesFound(const std::string& lowerText, const std::vector<std::string>& all, const std::vector<std::string>& any);
	bool AnyNeedleFound(const std::string& lowerText, const std::vector<std::string>& needles);

	// The form the scan on this thread is testing and its place in the scanned
	// array (null outside a scan): texts of the form that cannot change are kept
	// by place for as long as a config walk is open on the thread.
	struct ScanCursor
	{
		const RE::GameForm* form = nullptr;
		std::size_t position = 0;
	};
	inline constinit thread_local ScanCursor scanCursor;

	// Forgets what the scans kept, unless a config walk is open on the thread.
	void EndScan();
	struct ScanEnd
	{
		ScanEnd() = default;
		ScanEnd(const ScanEnd&) = delete;
		ScanEnd& operator=(const ScanEnd&) = delete;
		~ScanEnd() { EndScan(); }
	};
	// Open while a config walk runs: forms cannot go away in the meantime.
	class WalkScope
	{
	public:
		WalkScope() noexcept;
		~WalkScope();
		WalkScope(const WalkScope&) = delete;
		WalkScope& operator=(const WalkScope&) = delete;
	};
}
