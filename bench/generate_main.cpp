// Writes a generated game folder: tarnwick-bench-generate --preset heavy --out DIR
#include <cstdio>
#include <exception>
#include <string>

#include "generator.h"

int main(int argc, char** argv)
{
	std::string preset = "heavy";
	std::string out;
	// Arguments are taken as pairs of option and value, so a last option without its value is not
	// read by this loop, and an unknown option is passed over together with its value.
	for (int i = 1; i + 1 < argc; i += 2) {
		const std::string arg = argv[i];
		if (arg == "--preset")
			preset = argv[i + 1];
		else if (arg == "--out")
			out = argv[i + 1];
	}
	const benchgen::Preset* found = benchgen::FindPreset(preset);
	// The program name plus whole pairs makes argc odd: "--preset small --out DIR" gives 5, while
	// a dangling option gives an even number.
	if (!found || out.empty() || argc % 2 == 0) {
		std::fputs("usage: tarnwick-bench-generate [--preset small|medium|heavy|huge] --out DIR\n", stderr);
		return 2;
	}
	try {
		const benchgen::Manifest m = benchgen::WriteGame(*found, out);
		std::printf("%s: %zu forms (%zu of the patchers' own types), %zu plugins, %zu lines in %zu config files\n", out.c_str(), m.forms,
			m.scannedForms, m.plugins, m.lines, m.configFiles);
	} catch (const std::exception& e) {
		std::fprintf(stderr, "tarnwick-bench-generate: %s\n", e.what());
		return 1;
	}
	return 0;
}
