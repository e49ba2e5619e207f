#pragma once
// What the game-heap arrays of every form must satisfy after any run, also one
// in which the heap failed: each array a live block that holds its count of
// entries (or null with count 0), each entry a form of the game of the right
// type, and no release of a block the heap did not give out.
#include <string>
#include <vector>

namespace testing_support
{
	// One line per broken rule; empty when all hold.
	std::vector<std::string> FormArrayProblems();
}
