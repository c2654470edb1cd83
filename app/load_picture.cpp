#include "app/load_picture.h"

#include <string>
#include <utility>
#include <variant>

#include "app/clipboard.h"
#include "export/export_texts.h"
#include "picture/census.h"

namespace clipmill {

namespace {

const std::string DialogTitle = "Choisir votre image";
const std::string DialogPattern = "*.bmp;*.jpg;*.tif;*.tga";
const std::string TooManyColoursTitle = "Information";
const std::string TooManyColoursText =
    "Nombre de couleur de l'image > 36 = Impossible de transformer en Sprite                       "
    "Il faut reduire le nombre de couleur de l'image avant son Importation       "
    "Fermeture Automatique du programme      -        Merci de relancer le Programme";

const std::string ReduceQuestion = "Réduire l'image à 36 couleurs de la calculatrice ?";
const std::string RefusedText = "Image refusée : ";
const std::string CancelledText = "Chargement annulé";

// The reason of a refused file in the status bar: the reasons clipmill-export gives, in French.
std::string RefusalReason(const PictureError& error) {
    const DecodeError reason = error.Reason.value_or(DecodeError::NotRecognised);
    if (error.Kind == PictureErrorKind::Unreadable) {
        return reason == DecodeError::TooLarge      ? "fichier trop gros"
               : reason == DecodeError::OutOfMemory ? "trop grande pour la mémoire restante"
                                                    : "fichier illisible";
    }
    switch (reason) {
        case DecodeError::CannotRead:
            return "fichier illisible";
        case DecodeError::NotRecognised:
        case DecodeError::Stopped:
        case DecodeError::Cancelled:
            break;
        case DecodeError::Truncated:
            return "fichier tronqué";
        case DecodeError::UnsupportedVariant:
            return "variante de son format non lue";
        case DecodeError::TooLarge:
            return "trop grande";
        case DecodeError::Corrupt:
            return "contenu incohérent";
        case DecodeError::OutOfMemory:
            return "trop grande pour la mémoire restante";
    }
    return "format inconnu";
}

std::string LoadedText(const CensusResult& census) {
    if (const auto& reduced = census.Reduction) {
        return "Image réduite de " + std::to_string(reduced->ColoursBefore) + " à " +
               std::to_string(reduced->ColoursAfter) + " couleurs, palette copiée";
    }
    return "Image chargée : " + std::to_string(census.Colours.size()) + " couleurs, palette copiée";
}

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
    // A file that the dialog has read whole can no longer fail to be read (only the memory for its bytes may be
    // lacking), and every other failure empties both slots: the previous picture goes first, so that the file's
    // bytes and the new picture can take its memory.
    const bool previousLetGo = platform.ChosenFileIsRead();
    if (previousLetGo) {
        ShowPicture(slots, nullptr);
    }
    // The file is opened once for the whole load: the reduction's second decode reads again only what the first
    // has not, and the page, which hands out each byte of the chosen file once, can serve both.
    auto opened = PictureBytes::OpenFile(path);
    if (const auto* error = std::get_if<DecodeError>(&opened)) {
        colours.ColourCount = 0;
        platform.SetStatusText(RefusedText + RefusalReason(PictureError{PictureErrorKind::Unreadable, *error, 0}));
        return LoadOutcome::NotLoaded;  // both slots keep what they showed, unless let go above
    }
    PictureBytes* file = std::get<std::unique_ptr<PictureBytes>>(opened).get();
    // The refusal of a picture of too many colours gives no count, so the census stops at the first colour
    // too many, and the decode with it; the reduction, if the user wants it, decodes the picture again whole.
    ColourCensus analysis = DecodeAndCount(file, colours, palette, CensusEnd::AtLimit);
    if (const auto* error = std::get_if<PictureError>(&analysis);
        error != nullptr && error->Kind == PictureErrorKind::TooManyColours) {
        if (platform.ShowMessage(TooManyColoursTitle, TooManyColoursText + "\n" + ReduceQuestion,
                                 MessageButtons::YesNo) != MessageAnswer::Yes) {
            return LoadOutcome::TooManyColours;
        }
        analysis = DecodeAndCount(file, colours, palette, CensusEnd::Reduce);
    }
    if (const auto* error = std::get_if<PictureError>(&analysis)) {
        if (error->Kind == PictureErrorKind::Cancelled) {
            // As a cancelled dialog, but for a previous picture already gone, which the status bar explains.
            if (previousLetGo) {
                platform.SetStatusText(CancelledText);
            }
            return LoadOutcome::Cancelled;
        }
        if (error->Kind != PictureErrorKind::Unreadable) {
            ShowPicture(slots, nullptr);  // a file that was read but not decoded empties both slots
        }
        platform.SetStatusText(RefusedText + RefusalReason(*error));
        return LoadOutcome::NotLoaded;
    }
    CensusResult& census = std::get<CensusResult>(analysis);
    ShowPicture(slots, std::move(census.ThePicture));
    BuildPaletteText(exportState, PaletteLineText(palette.PaletteIndexList), platform);
    platform.SetStatusText(LoadedText(census));
    return LoadOutcome::Loaded;
}

}  // namespace clipmill
