#include "app/load_picture.h"

#include <string>
#include <utility>
#include <variant>

#include "app/clipboard.h"
#include "export/analyse_picture.h"

namespace clipmill {

namespace {

const std::string DialogTitle = "Choisir votre image";
const std::string DialogPattern = "*.bmp;*.jpg;*.tif;*.tga";
const std::string TooManyColoursTitle = "Information";
const std::string TooManyColoursText =
    "Nombre de couleur de l'image > 36 = Impossible de transformer en Sprite                       "
    "Il faut reduire le nombre de couleur de l'image avant son Importation       "
    "Fermeture Automatique du programme      -        Merci de relancer le Programme";

void ShowPicture(GraphicsSlots& slots, std::shared_ptr<const Picture> picture) {
    Sprite& sprite = slots.Sprites[PictureSprite];
    sprite.DisplayWidth = picture ? picture->Width : 0;
    sprite.DisplayHeight = picture ? picture->Height : 0;
    sprite.Image = picture;
    slots.Images[PictureImage] = std::move(picture);
}

}  // namespace

LoadOutcome LoadPicture(Platform& platform, GraphicsSlots& slots, ColourTables& colours, PaletteTables& palette,
                        ExportState& exportState) {
    const std::string path = platform.OpenFileDialog(DialogTitle, "", DialogPattern);
    if (path.empty()) {
        return LoadOutcome::Cancelled;
    }
    // The refusal of a picture of too many colours gives no count, so the census stops at the first colour
    // too many, and the decode with it.
    PictureAnalysis analysis = AnalysePictureFile(path, colours, palette, CensusEnd::AtLimit);
    if (const auto* error = std::get_if<PictureError>(&analysis)) {
        switch (error->Kind) {
            case PictureErrorKind::Unreadable:
                return LoadOutcome::NotLoaded;  // both slots keep what they showed
            case PictureErrorKind::Cancelled:
                return LoadOutcome::Cancelled;  // as a cancelled dialog: nothing has changed
            case PictureErrorKind::Undecodable:
            case PictureErrorKind::TooLarge:
                ShowPicture(slots, nullptr);  // a file that was read but not decoded empties both slots
                return LoadOutcome::NotLoaded;
            case PictureErrorKind::TooManyColours:
                platform.ShowMessage(TooManyColoursTitle, TooManyColoursText, MessageButtons::Ok);
                return LoadOutcome::TooManyColours;
        }
    }
    CensusResult& census = std::get<CensusResult>(analysis);
    ShowPicture(slots, std::move(census.ThePicture));
    BuildPaletteText(exportState, std::move(census.PaletteLine), platform);
    return LoadOutcome::Loaded;
}

}  // namespace clipmill
