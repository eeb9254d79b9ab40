// The parameter-block names.
#include "rast/sif/SIF_ES_ParamDirectory.h"

namespace {

// Turns a list of names into fixed-size binary records while the program is compiled, and hands
// out one shared read-only table of them. A name's place in this list becomes the index stored in
// its record, so inserting or reordering names renumbers the records after the change. Every name
// must be exactly 24 characters long: the copy below takes that many without checking, so a longer
// name would lose its end. The list must also hold all 97 names, since a missing one would leave a
// null pointer that the compile-time copy cannot read.
constexpr const char* kNames[SIF_PARAM_RECORDS] = {
    "A_ENL_CONV_COPY______V01",
    "A_ENL_CONV_PSH_SCN___V01",
    "A_ENL_CONV_PLL_SCN___V01",
    "A_ENL_CONV_FAX_SND___V01",
    "A_ENL_CONV_THROUGH___V01",
    "A_RGB_FIL_COPY_______V01",
    "A_RGB_FIL_PSH_SCN____V01",
    "A_RGB_FIL_PLL_SCN____V01",
    "A_RGB_FIL_FAX_SND____V01",
    "A_RGB_FIL_THROUGH____V01",
    "A_EXPND_RDCT_COPY____V01",
    "A_EXPND_RDCT_PSH_SCN_V01",
    "A_EXPND_RDCT_PLL_SCN_V01",
    "A_EXPND_RDCT_FAX_SND_V01",
    "A_EXPND_RDCT_THROUGH_V01",
    "A_COLOR_CONV_COPY____V01",
    "A_COLOR_CONV_PSH_SCN_V01",
    "A_COLOR_CONV_PLL_SCN_V01",
    "A_COLOR_CONV_THROUGH_V01",
    "A_BK_GRD_RMV_COPY____V01",
    "A_BK_GRD_RMV_PSH_SCN_V01",
    "A_BK_GRD_RMV_FAX_SND_V01",
    "A_BK_GRD_RMV_THROUGH_V01",
    "A_NSP_EGFIL_COPY_____V01",
    "A_NSP_EGFIL_PSH_SCN__V01",
    "A_NSP_EGFIL_FAX_SND__V01",
    "A_NSP_EGFIL_FAX_CNV__V01",
    "A_NSP_EGFIL_THROUGH__V01",
    "A_NSP_CHROMA_COPY____V01",
    "A_NSP_CHROMA_PSH_SCN_V01",
    "A_NSP_CHROMA_THROYGH_V01",
    "A_LINEAR_ADJ_COPY____V01",
    "A_LINEAR_ADJ_PSH_SCN_V01",
    "A_LINEAR_ADJ_THROUGH_V01",
    "A_LINLUT_ADJ_COPY____V01",
    "A_LINLUT_ADJ_PSH_SCN_V01",
    "A_LINLUT_ADJ_FAX_SND_V01",
    "A_LINLUT_ADJ_FAX_CNV_V01",
    "A_LINLUT_ADJ_THROUGH_V01",
    "A_DLUT_4_COL_COPY____V01",
    "A_DLUT_4_COL_THROUGH_V01",
    "A_DLUT_3_COL_PSH_SCN_V01",
    "A_DLUT_3_COL_THROUGH_V01",
    "A_JPEG_COMP_PSH_SCN__V01",
    "A_JPEG_COMP_THROUGH__V01",
    "A_DLUT_PRINT_________V01",
    "A_DLUT_CIE5__________V01",
    "A_DFT_VESTIK_PRINT___V01",
    "A_TRP_VESTIK_PRINT___V01",
    "A_EE_VESTIK_PRINT____V01",
    "A_BLK_FIL_FAX_CNV____V01",
    "A_BLK_FIL_FAX_RCV____V01",
    "A_BLK_FIL_THROUGH____V01",
    "A_RES_CONV_FAX_CNV___V01",
    "A_RES_CONV_FAX_RCV___V01",
    "A_RES_CONV_THROUGH___V01",
    "A_FLM_ERASE_COPY_____V01",
    "A_FLM_ERASE_PSH_SCN__V01",
    "A_FLM_ERASE_FAX_SND__V01",
    "A_FLM_ERASE_FAX_CNV__V01",
    "A_FLM_ERASE_FAX_RCV__V01",
    "A_FLM_ERASE_THROUGH__V01",
    "A_COL_BALNCE_COPY____V01",
    "A_COL_BALNCE_PRINT___V01",
    "A_COL_CORECT_COPY____V01",
    "A_COL_CORECT_PRINT___V01",
    "A_IOT_CORECT_________V01",
    "A_TONELUT_COPY_______V01",
    "A_TONELUT_PSH_SCN____V01",
    "A_TONELUT_FAX_SND____V01",
    "A_TONELUT_FAX_CNV____V01",
    "A_TONELUT_FAX_RCV____V01",
    "A_TONELUT_DFAX_______V01",
    "A_TONELUT_THROUGH____V01",
    "A_TONELUT_HW_PRINT___V01",
    "A_TONELUT_SW_PRINT___V01",
    "A_SCANER_TRC_________V01",
    "A_SCREEN_EDF_COPY____V01",
    "A_SCREEN_EDF_PSH_SCN_V01",
    "A_SCREEN_EDF_FAX_SND_V01",
    "A_SCREEN_EDF_FAX_CNV_V01",
    "A_SCREEN_EDF_FAX_RCV_V01",
    "A_SCREEN_EDF_DFAX____V01",
    "A_SCREEN_DDS_COPY____V01",
    "A_DDS_VESTIK_PRINT___V01",
    "A_SCREEN_BIN_PRINT___V01",
    "A_PS4BIT_TAG_COPY____V01",
    "A_PS4BIT_TAG_PRINT___V01",
    "A_SET_IM_ENH_PRINT___V01",
    "A_EXT_PARAMS_COPY____V01",
    "A_EXT_PARAMS_FAX_RCV_V01",
    "A_EXT_PARAMS_PRINT___V01",
    "A_EXT_ENABLE_________V01",
    "A_PWM_VESTIK_COPY____V01",
    "A_PWM_VESTIK_FAX_RCV_V01",
    "A_PWM_VESTIK_PRINT___V01",
    "A_PRINTER_INDEX_________"};

// Runs in constant evaluation only as used here, so reading past the end of a name that is too
// short by two or more characters stops the build instead of reading stray memory.
constexpr std::array<SIF_ES_ParamRecord, SIF_PARAM_RECORDS> MakeDirectory() {
  std::array<SIF_ES_ParamRecord, SIF_PARAM_RECORDS> d{};
  for (int i = 0; i < SIF_PARAM_RECORDS; ++i) {
    // Copies exactly the 24 name characters; the literal's terminating zero stays behind, and the
    // index follows directly.
    for (int k = 0; k < SIF_PARAM_NAME_LENGTH; ++k) d[i][k] = static_cast<uint8_t>(kNames[i][k]);
    // The high byte goes first. The last record, 96, ends in 00 60, and with 97 records the high
    // byte is 0 throughout.
    d[i][SIF_PARAM_NAME_LENGTH] = static_cast<uint8_t>(i >> 8);
    d[i][SIF_PARAM_NAME_LENGTH + 1] = static_cast<uint8_t>(i & 0xFF);
  }
  return d;
}

// Being constexpr, the table needs no set-up at start, so other static initialisers can use it
// whatever order they run in.
constexpr std::array<SIF_ES_ParamRecord, SIF_PARAM_RECORDS> kDirectory = MakeDirectory();

}  // namespace

// Returns a reference to the table itself, which lasts as long as the program; callers must not
// free it.
const std::array<SIF_ES_ParamRecord, SIF_PARAM_RECORDS>& SIF_ES_ParamDirectory() {
  return kDirectory;
}
