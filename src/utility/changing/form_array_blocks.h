#pragma once
// The change blocks of the records that are plain game arrays of forms (form
// lists, outfits): clear, remove, add and replace, in that order, each with
// the patcher's own texts. Identifiers resolve to forms of any type; one that
// names nothing is passed over without a line. Forms are matched by FormID;
// empty slots are never matched and stay where they are.
#include <string>

#include "RE/GameForm.h"
#include "utility/parsing/values.h"

// The array a block edits and the FormID its lines name it by.
struct FormArrayTarget
{
	RE::FormID id;
	RE::BSTArray<RE::GameForm*>& forms;
};

// The changes of one instruction; replaceWith[i] takes the place of replaceFrom[i].
struct FormArrayChanges
{
	const std::string& clear;
	const ValueList& remove;
	const ValueList& add;
	const ValueList& replaceFrom;
	const ValueList& replaceWith;
};

// A change's texts, at debug level; a null text writes no line. Placeholders,
// in order: the array's FormID, then the form's FormID (in `replacedEach` the
// replaced form's, then the replacement's); {count} the array's size after
// the change.
struct FormArrayLines
{
	const char* cleared = nullptr;       // clear, also of an empty array
	const char* removed = nullptr;       // once per form to remove, also when none was held
	const char* removedEach = nullptr;   // once per entry removed
	const char* added = nullptr;         // once per form appended
	const char* replacedEach = nullptr;  // once per entry replaced
};

// clear (any given value, "false" included, sets the size to 0 and keeps the
// storage), then remove, add (appended also when held; a form the heap has no
// room for is not added and writes no line) and replace.
void PatchFormArray(const FormArrayTarget& target, const FormArrayChanges& changes, const FormArrayLines& lines);
