// Every scan the test suite runs in this process is checked against the full
// scan; a difference fails the test that made it.
#include "support/narrowing_check.h"

#include <gtest/gtest.h>

#include "utility/seams.h"

namespace testing_support
{
	void InstallNarrowingCheck()
	{
		selection::SetNarrowingCheck(true, [](const std::string& report) { ADD_FAILURE() << "narrowing check: " << report; });
	}
}

namespace
{
	const bool kNarrowingChecked = [] {
		testing_support::InstallNarrowingCheck();
		return true;
	}();
}
