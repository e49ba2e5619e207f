#pragma once

namespace testing_support
{
	// The narrowing check on, a difference failing the running test. The
	// test binary installs it before any test runs.
	void InstallNarrowingCheck();
}
