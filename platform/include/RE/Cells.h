#pragma once
// Cells and locations, the forms they refer to (acoustic spaces, music types,
// regions, image spaces, lighting templates) and the extra data a cell keeps
// them in.
#include <cstdint>

#include "RE/Actors.h"
#include "RE/Components.h"
#include "RE/Forms.h"
#include "RE/GameForm.h"
#include "platform/api.h"

namespace RE
{
	class BGSAcousticSpace : public SimpleForm<FormType::AcousticSpace>
	{};
	class BGSMusicType : public SimpleForm<FormType::MusicType>
	{};
	class TESRegion : public SimpleForm<FormType::Region>
	{};
	class TESImageSpace : public SimpleForm<FormType::ImageSpace>
	{};
	class BGSLightingTemplate : public SimpleForm<FormType::LightingMaster>
	{};

	class PLATFORM_API BGSLocation : public GameForm, public FullNameComponent, public KeywordList
	{
	public:
		static constexpr FormType kType = FormType::Location;
		BGSLocation() noexcept :
			GameForm(kType) {}
		~BGSLocation() override;
		KeywordList* GetKeywordList() noexcept override { return this; }
		FullNameComponent* GetFullName() noexcept override { return this; }

		BGSLocation* parentLoc = nullptr;
		TESFaction* unreportedCrimeFaction = nullptr;
		BGSMusicType* musicType = nullptr;
	};

	// ---- extra data of cells -------------------------------------------------------

	// Extra data of a cell that holds one form of a type.
	template <ExtraDataType T, class F>
	class FormExtraData : public BSExtraData
	{
	public:
		static constexpr ExtraDataType kType = T;
		using Form = F;
		FormExtraData() noexcept :
			BSExtraData(kType) {}

		Form* form = nullptr;
	};

	using ExtraCellAcousticSpace = FormExtraData<ExtraDataType::CellAcousticSpace, BGSAcousticSpace>;
	using ExtraCellMusicType = FormExtraData<ExtraDataType::CellMusicType, BGSMusicType>;
	using ExtraCellSkyRegion = FormExtraData<ExtraDataType::CellSkyRegion, TESRegion>;
	using ExtraCellImageSpace = FormExtraData<ExtraDataType::CellImageSpace, TESImageSpace>;
	using ExtraEncounterZone = FormExtraData<ExtraDataType::EncounterZone, BGSEncounterZone>;

	// The game's maker of encounter-zone nodes: a new node on the game heap
	// holding no zone; null when the heap has no block.
	PLATFORM_API ExtraEncounterZone* ExtraEncounterZoneMake() noexcept;

	// ---- cells -----------------------------------------------------------------------

	// The lighting of an interior cell.
	struct INTERIOR_DATA
	{
		// Ambient colours of the six sides of the three axes, and the specular one.
		struct DirectionalAmbient
		{
			Color xMax;
			Color xMin;
			Color yMax;
			Color yMin;
			Color zMax;
			Color zMin;
			Color specular;
		};

		// Bits of `lightingTemplateInheritanceFlags`: the values taken from the template.
		enum Inherit : std::uint32_t
		{
			kAmbientColor = 0x1,
			kDirectionalColor = 0x2,
			kFogColor = 0x4,
			kFogNear = 0x8,
			kFogFar = 0x10,
			kDirectionalRotation = 0x20,
			kDirectionalFade = 0x40,
			kClipDistance = 0x80,
			kFogPower = 0x100,
			kFogMax = 0x200,
			kLightFadeDistances = 0x400,
		};

		Color ambient;
		Color directional;
		Color fogColorNear;
		float fogNear = 0.0F;
		float fogFar = 0.0F;
		std::int32_t directionalXY = 0;
		std::int32_t directionalZ = 0;
		float clipDist = 0.0F;
		float fogPower = 0.0F;
		DirectionalAmbient directionalAmbientLightingColors;
		std::uint32_t lightingTemplateInheritanceFlags = 0;
	};

	class PLATFORM_API TESObjectCELL : public GameForm, public FullNameComponent
	{
	public:
		static constexpr FormType kType = FormType::Cell;
		// Bits of `cellFlags`.
		enum Flag : std::uint16_t
		{
			kIsInteriorCell = 0x1,
			kHasWater = 0x2,
			kCanTravelFromHere = 0x4,
			kNoLODWater = 0x8,
			kHasTempData = 0x10,
			kPublicArea = 0x20,
			kHandChanged = 0x40,
			kShowSky = 0x80,
			kUseSkyLighting = 0x100,
			kWarnToLeave = 0x200,
		};

		TESObjectCELL() noexcept :
			GameForm(kType) {}
		~TESObjectCELL() override;
		FullNameComponent* GetFullName() noexcept override { return this; }

		std::uint16_t cellFlags = 0;
		float waterHeight = 0.0F;
		ExtraDataStore extraList;
		// On the game heap; null for an exterior cell, whatever its flags say.
		INTERIOR_DATA* lightingData = nullptr;
		BGSLightingTemplate* lightingTemplate = nullptr;
	};
}
