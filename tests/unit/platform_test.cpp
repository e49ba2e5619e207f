// The platform stand-in where the system depends on Windows or game behaviour.
#include <iostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "REL/Relocation.h"
#include "RE/Forms.h"
#include "main/hooks.h"
#include "platform/game.h"
#include "platform/win32.h"
#include "support/game_fixture.h"
#include "support/system.h"

namespace unit_platform_test
{
namespace
{

using namespace testing_support;
using ::testing::ElementsAre;

namespace
{
	class PlatformTest : public GameTest
	{};

	int Profile(const char* section, const char* key, int def = -7)
	{
		return static_cast<int>(win::GetPrivateProfileIntA(section, key, def, ".\\Data\\SKSE\\Plugins\\Tarnwick.ini"));
	}

	// The names a folder lists, in listing order; empty when it cannot be opened.
	std::vector<std::string> Listing(const char* folder)
	{
		std::vector<std::string> names;
		if (auto* dir = win::opendir(folder)) {
			while (auto* e = win::readdir(dir)) {
				names.push_back(e->d_name);
			}
			win::closedir(dir);
		}
		return names;
	}
}

namespace
{
	// Settings files and what the private-profile reader gives for them: the
	// emulation here, GetPrivateProfileIntA itself on Windows.
	struct ProfileQuery
	{
		const char* section;
		const char* key;
		int expected;  // -7: the default
	};
	struct ProfileFile
	{
		const char* name;
		std::string text;
		std::vector<ProfileQuery> queries;
		const char* wineDiffers = nullptr;  // why Wine, unlike Windows, reads it otherwise
	};

	std::string Utf16(const std::string& ascii)
	{
		std::string bytes = "\xFF\xFE";
		for (const char c : ascii) {
			bytes += c;
			bytes += '\0';
		}
		return bytes;
	}

	const ProfileFile kProfileFiles[] = {
		{ "SectionsAndKeys",
			"; comment\r\n"
			"[Log]\r\n"
			"iEnablelog = 1\r\n"
			"[features]\n"
			"  IUPDATENPC=5\n"
			"iNegative=-3\n"
			"iText=true\n"
			"iTrailing=12abc\n"
			"iEmpty=\n"
			"iNoEquals\n"
			"iNoEquals=3\n"  // hidden: the line above is the key's first, with no value
			"iTwice=1\n"
			"iTwice=2\n"
			"[Other]\n"
			"iOnlyOther=9\n"
			"[Features]\n"
			"iSecondSection=4\n",
			{ { "Log", "iEnablelog", 1 }, { "LOG", "ienablelog", 1 }, { "Features", "iUpdateNPC", 5 }, { "Features", "iNegative", -3 },
				{ "Features", "iText", 0 }, { "Features", "iTrailing", 12 }, { "Features", "iEmpty", -7 }, { "Features", "iNoEquals", -7 },
				{ "Features", "iTwice", 1 }, { "Features", "iOnlyOther", -7 }, { "Features", "iSecondSection", -7 },
				{ "Features", "iMissing", -7 }, { "Missing", "iEnablelog", -7 } } },
		// A file saved with old Mac line ends.
		{ "BareCarriageReturnEndsALine", "[Log]\riEnablelog=1\r[Features]\riUpdateNPC=3\r",
			{ { "Log", "iEnablelog", 1 }, { "Features", "iUpdateNPC", 3 } } },
		{ "Utf16WithByteOrderMark", Utf16("[Log]\r\niEnablelog=1\r\n[Features]\r\niUpdateNPC=0x10\r\n"),
			{ { "Log", "iEnablelog", 1 }, { "Features", "iUpdateNPC", 16 } } },
		// A line that opens with [ but has no ] is a key line of the section before.
		{ "SectionHeaderEndsAtTheLastBracket",
			"[Log] ; was [Logging]\niEnablelog=1\n[Features] ; switches\niUpdateNPC=2\n[Broken\niRefreshNPCStats=4\n",
			{ { "Log", "iEnablelog", -7 }, { "Log] ; was [Logging", "iEnablelog", 1 }, { "Features", "iUpdateNPC", 2 },
				{ "Features", "iRefreshNPCStats", 4 }, { "Broken", "iRefreshNPCStats", -7 } } },
		{ "NumberPrefixesAndBlanks",
			"[N]\nhex=0x1F\nupperHex=0X1F\nbin=0b101\noct=0o17\nbadBin=0b2\nnegHex=-0x10\nplus=+5\nquoted=\"42\"\nsingle='7'\n"
			"blankInQuotes=\" 42\"\ntabInQuotes='\t-3'\nonlyQuotes=\"\"\nblankOnly=\" \"\nwrap=4294967297\n"
			"nonBreaking=\xC2\xA0" "1\n",  // U+00A0 in UTF-8 is no blank
			{ { "N", "hex", 31 }, { "N", "upperHex", 0 }, { "N", "bin", 5 }, { "N", "oct", 15 }, { "N", "badBin", 0 },
				{ "N", "negHex", -16 }, { "N", "plus", 5 }, { "N", "quoted", 42 }, { "N", "single", 7 }, { "N", "blankInQuotes", 42 },
				{ "N", "tabInQuotes", -3 }, { "N", "onlyQuotes", -7 }, { "N", "blankOnly", 0 }, { "N", "wrap", 1 },
				{ "N", "nonBreaking", 0 } } },
		{ "BlanksAroundASectionsNameAreDropped", "[ Log ]\niEnablelog=1\n[\tFeatures \t]\niUpdateNPC=2\n",
			{ { "Log", "iEnablelog", 1 }, { "Features", "iUpdateNPC", 2 } } },
		// As editors on Windows save it: the mark stands before the first header.
		{ "Utf8ByteOrderMarkIsSkipped", "\xEF\xBB\xBF[Log]\niEnablelog=1\n[Features]\niUpdateNPC=1\n",
			{ { "Log", "iEnablelog", 1 }, { "Features", "iUpdateNPC", 1 } } },
		{ "ValueLongerThan29Characters", "[N]\nlong=000000000000000000000000000042\n", { { "N", "long", 42 } },
			"Wine reads an integer's value into a buffer of 30 characters" },
	};
}

class PrivateProfileTest : public GameTest, public ::testing::WithParamInterface<ProfileFile>
{};

TEST_P(PrivateProfileTest, IntegersReadAsWindowsDoes)
{
	const auto& f = GetParam();
	if (f.wineDiffers && UnderWine()) {
		GTEST_SKIP() << f.wineDiffers;
	}
	WriteSettings(f.text);
	for (const auto& q : f.queries) {
		EXPECT_EQ(Profile(q.section, q.key), q.expected) << q.section << "/" << q.key;
	}
}

INSTANTIATE_TEST_SUITE_P(Files, PrivateProfileTest, ::testing::ValuesIn(kProfileFiles),
	[](const ::testing::TestParamInfo<ProfileFile>& file) { return std::string(file.param.name); });

TEST_F(PlatformTest, PrivateProfileWithoutFileGivesDefault)
{
	EXPECT_EQ(Profile("Log", "iEnablelog", 1), 1);
}

TEST_F(PlatformTest, DirectoryListingIsSortedWithoutRegardToCase)
{
	WriteGameFile("Data/x/b.ini", "");
	WriteGameFile("Data/x/A.ini", "");
	WriteGameFile("Data/x/c/z.ini", "");
	WriteGameFile("Data/x/_u.ini", "");
	// '_' sorts after the letters once they are folded to upper case.
	EXPECT_THAT(Listing(".\\DATA\\X\\"), ElementsAre(".", "..", "A.ini", "b.ini", "c", "_u.ini"));
}

#if !defined(_WIN32)
// Names that differ only in letter case, which only a file system that tells
// letter case apart holds side by side, come in byte order: capitals first.
TEST_F(PlatformTest, DirectoryListingTakesNamesDifferingInCaseInByteOrder)
{
	for (const char* name : { "ab", "aB", "AB", "a9", "a10", "A1", "a", "A" }) {
		WriteGameFile(std::string("Data/x/") + name + ".ini", "");
	}
	EXPECT_THAT(Listing(".\\Data\\x\\"), ElementsAre(".", "..", "A.ini", "a.ini", "A1.ini", "a10.ini", "a9.ini", "AB.ini", "aB.ini", "ab.ini"));
}
#endif

TEST_F(PlatformTest, PathsResolveWithDoubledSeparatorsAndAnyCase)
{
	WriteGameFile("Data/SKSE/Plugins/Tarnwick/ammo/x.ini", "a\r\nb\r\r\nc\r\nd\x1A" "e\nf");
	win::FileStatus st;
	ASSERT_TRUE(win::stat(".\\data\\skse\\plugins\\tarnwick\\AMMO\\\\X.INI", &st));
	EXPECT_TRUE(st.isRegular);
	EXPECT_FALSE(win::stat(".\\Data\\missing", &st));
	EXPECT_EQ(win::opendir(""), nullptr);

	auto in = win::OpenTextFile(".\\Data\\SKSE\\Plugins\\Tarnwick\\ammo\\x.ini");
	std::vector<std::string> lines;
	for (std::string line; std::getline(*in, line);) {
		lines.push_back(line);
	}
	// Only a carriage return directly before a line feed goes; Ctrl-Z ends the
	// text, as the C runtime reads it.
	EXPECT_THAT(lines, ElementsAre("a", "b\r", "c", "d"));
	EXPECT_FALSE(*win::OpenTextFile(".\\Data\\nothing.ini"));
}

// However a path is written (letter case, "..", "."), it gives the one status
// (kind, size and identity) and opens the one file; a folder opens as no file.
// A text file is read whole, in text mode, up to its bound: the bound counts
// the text as its reader sees it, and one character past it gives nothing.
TEST_F(PlatformTest, TextFileIsReadWholeUpToItsBound)
{
	WriteGameFile("Data/t/at.ini", "ab\r\ncd");
	WriteGameFile("Data/t/past.ini", "abcdef");
	struct Case
	{
		const char* path;
		win::TextFileRead read;
		const char* text;
	};
	const Case cases[] = {
		{ ".\\Data\\t\\at.ini", win::TextFileRead::Read, "ab\ncd" },
		{ ".\\Data\\t\\past.ini", win::TextFileRead::TooLarge, "" },
		{ ".\\Data\\t\\none.ini", win::TextFileRead::NotOpened, "" },
		{ ".\\Data\\t", win::TextFileRead::NotOpened, "" },
	};
	for (const auto& c : cases) {
		std::string text = "earlier";
		EXPECT_EQ(win::ReadTextFile(c.path, text, 5), c.read) << c.path;
		EXPECT_EQ(text, c.text) << c.path;
	}
}

TEST_F(PlatformTest, StatusIsTheSameHoweverThePathIsWritten)
{
	WriteGameFile("Data/y/z.ini", "12345");
	win::FileStatus exact;
	ASSERT_TRUE(win::stat(".\\Data\\y\\z.ini", &exact));
	EXPECT_TRUE(exact.isRegular);
	EXPECT_FALSE(exact.isDirectory);
	EXPECT_EQ(exact.size, 5U);
	for (const char* path : { "DATA\\Y\\Z.INI", ".\\Data\\y\\..\\Y\\z.ini", "Data/y/./z.ini" }) {
		win::FileStatus other;
		ASSERT_TRUE(win::stat(path, &other)) << path;
		EXPECT_EQ(other.size, exact.size) << path;
		EXPECT_EQ(other.volume, exact.volume) << path;
		EXPECT_EQ(other.fileIndex, exact.fileIndex) << path;
		std::string text;
		EXPECT_TRUE(std::getline(*win::OpenTextFile(path), text)) << path;
		EXPECT_EQ(text, "12345") << path;
	}
	EXPECT_FALSE(*win::OpenTextFile("Data\\y"));
	EXPECT_FALSE(*win::OpenTextFile("DATA\\Y"));
	win::FileStatus folder;
	ASSERT_TRUE(win::stat("data\\Y", &folder));
	EXPECT_TRUE(folder.isDirectory);
	EXPECT_FALSE(folder.isRegular);
	EXPECT_EQ(folder.size, 0U);
	EXPECT_FALSE(win::stat("Data\\y\\z.ini\\w", &folder));
}

TEST_F(PlatformTest, FolderPathsOfUpTo260CharactersOpen)
{
	const std::string a(100, 'a');
	const std::string b(100, 'b');
	for (const std::size_t last : { 56, 57 }) {
		WriteGameFile(a + "/" + b + "/" + std::string(last, 'c') + "/x.ini", "");
		const std::string folder = ".\\" + a + "\\" + b + "\\" + std::string(last, 'c');
		SCOPED_TRACE(folder.size());
		EXPECT_EQ(Listing(folder.c_str()).empty(), folder.size() > 260);
		win::FileStatus st;
		EXPECT_EQ(win::stat(folder.c_str(), &st), folder.size() <= 260);
		EXPECT_FALSE(*win::OpenTextFile((folder + "\\x.ini").c_str()));
	}
}

TEST_F(PlatformTest, NamesBeyondEightBitsAreListedUnderTheirShortNameOrAsQuestionMark)
{
	WriteText(game_ / "Data" / "x" / std::filesystem::path(u8"\u03A9\u65E5.ini"), "");
	const auto names = Listing(".\\Data\\x");
	ASSERT_EQ(names.size(), 3U);
	// A short name is 8.3 in capitals, so it is no config file either.
	const std::string& name = names[2];
	EXPECT_TRUE(name == "?" || (name.find('~') != std::string::npos && name.find(".ini") == std::string::npos)) << name;
	if (name == "?") {
		win::FileStatus st;
		EXPECT_FALSE(win::stat(".\\Data\\x\\?", &st));
	}
}

TEST_F(PlatformTest, HeapFailsTheKthAllocationAndCountsBadReleases)
{
	platform::heap::FailAllocation(2);
	void* a = RE::GameHeapAllocate(8);
	void* b = RE::GameHeapAllocate(8);
	void* c = RE::GameHeapAllocate(8);
	EXPECT_NE(a, nullptr);
	EXPECT_EQ(b, nullptr);
	EXPECT_NE(c, nullptr);
	EXPECT_EQ(*static_cast<std::uint64_t*>(c), 0U);
	RE::GameHeapRelease(a);
	RE::GameHeapRelease(a);
	EXPECT_EQ(platform::heap::InvalidReleases(), 1U);
	EXPECT_EQ(platform::heap::LiveBlocks(), 1U);
}

TEST_F(PlatformTest, FixedStringsSharePoolEntries)
{
	RE::BSFixedString a("Iron Arrow");
	RE::BSFixedString b = a;
	EXPECT_EQ(a.use_count(), 2U);
	EXPECT_EQ(RE::BSFixedString("Iron Arrow"), a);
	RE::FixedStringRelease(b);
	EXPECT_FALSE(b.is_set());
	EXPECT_STREQ(RE::FixedStringText(b), "");
	EXPECT_EQ(a.use_count(), 1U);
	EXPECT_FALSE(RE::FixedStringFromStd("").is_set());
}

TEST_F(PlatformTest, KeywordListInsertAndErase)
{
	auto* k1 = Add<RE::BGSKeyword>("Skyrim.esm", 0x10);
	auto* k2 = Add<RE::BGSKeyword>("Skyrim.esm", 0x11);
	RE::KeywordList list;
	EXPECT_TRUE(RE::KeywordListInsert(list, k1));
	EXPECT_FALSE(RE::KeywordListInsert(list, k1));
	platform::heap::SetExhausted(true);
	EXPECT_FALSE(RE::KeywordListInsert(list, k2));
	platform::heap::SetExhausted(false);
	EXPECT_EQ(list.numKeywords, 1U);
	EXPECT_TRUE(RE::KeywordListInsert(list, k2));
	EXPECT_TRUE(RE::KeywordListErase(list, k1));
	EXPECT_FALSE(RE::KeywordListContains(list, k1));
	EXPECT_TRUE(RE::KeywordListContains(list, k2));
}

TEST_F(PlatformTest, VtableSlotIsReplacedOnlyWhenProtectionChanges)
{
	ASSERT_TRUE(platform::WriteAddressLibrary(game_ / "Data/SKSE/Plugins/versionlib-1-6-640-0.bin"));
	const auto original = platform::VirtualTable(platform::kVtblCharacter)[106];

	platform::FailVirtualProtect(true);
	EXPECT_EQ(WriteVtableSlot(platform::kVtblCharacter, 106, 0x1234), original);
	EXPECT_EQ(platform::VirtualTable(platform::kVtblCharacter)[106], original);

	platform::FailVirtualProtect(false);
	EXPECT_EQ(WriteVtableSlot(platform::kVtblCharacter, 106, 0x1234), original);
	EXPECT_EQ(platform::VirtualTable(platform::kVtblCharacter)[106], 0x1234U);
	// The table is read-only again afterwards.
	win::DWORD old = 0;
	auto* slot = const_cast<std::uintptr_t*>(platform::VirtualTable(platform::kVtblCharacter) + 106);
	ASSERT_TRUE(win::VirtualProtect(slot, 8, win::PAGE_READWRITE, &old));
	EXPECT_EQ(old, win::PAGE_READONLY);
}

TEST_F(PlatformTest, AddressLibraryMissingOrUnknownIDIsFatal)
{
	EXPECT_THROW(REL::IDDatabase::id2offset(platform::kVtblCharacter), FatalError);
	ASSERT_TRUE(platform::WriteAddressLibrary(game_ / "Data/SKSE/Plugins/versionlib-1-6-640-0.bin"));
	platform::ResetGame();
	platform::SetGameFolder(game_);
	EXPECT_NO_THROW(REL::IDDatabase::id2offset(platform::kVtblCharacter));
	EXPECT_THROW(REL::IDDatabase::id2offset(12345), FatalError);
}
}
}
