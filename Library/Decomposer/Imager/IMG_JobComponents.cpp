// The table of the job's own components.
#include "Library/Decomposer/Imager/IMG_JobComponents.h"

#include "Library/Decomposer/Imager/IMG_CommandFilterRopReduction.h"
#include "Library/Decomposer/Imager/IMG_CommandFilterTerminator.h"
#include "Library/Decomposer/Imager/IMG_Page.h"
#include "Library/Decomposer/Renderer/RND_Renderer.h"

namespace {

// The chain above the terminator: the raster-operation reduction filter
// alone, so it heads the chain.
constexpr IMG_CommandFilterCreator kFilterCreators[] = {IMG_CommandFilterRopReduction_Create};

constexpr IMG_JobComponents kDefault = {
    RND_Renderer_Create,
    RND_Renderer_Destroy,
    RND_Renderer_StartJob,
    RND_Renderer_EndJob,
    RND_Renderer_RenderPage,
    PM_Generator_Create,
    FONT_Create,
    FONT_Destroy,
    FONT_StartPage,
    FONT_EndPage,
    FONT_StartText,
    FONT_EndText,
    FONT_SetLogFont,
    FONT_DrawText,
    FONT_DrawGlyphs,
    FONT_StartFontRegister,
    FONT_EndFontRegister,
    FONT_GetFontRegister,
    IMG_Page_Create,
    IMG_Page_Destroy,
    IMG_Page_GetColorObject,
    IMG_CommandFilterTerminator_Create,
    kFilterCreators,
    1,
};

}  // namespace

const IMG_JobComponents* IMG_JobComponents_Default() { return &kDefault; }
