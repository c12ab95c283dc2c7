# libflite with its US English front end and the "slt" voice, as one imported
# target. Optional: where it is missing the application speaks through Qt
# TextToSpeech instead. (Not "Flite": Qt ships a FindFlite of its own, for
# the core library only.)
find_path(FliteVoice_INCLUDE_DIR flite/flite.h)
find_library(FliteVoice_CORE_LIBRARY flite)
find_library(FliteVoice_USENGLISH_LIBRARY flite_usenglish)
find_library(FliteVoice_CMULEX_LIBRARY flite_cmulex)
find_library(FliteVoice_VOICE_LIBRARY flite_cmu_us_slt)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(FliteVoice REQUIRED_VARS
  FliteVoice_INCLUDE_DIR FliteVoice_CORE_LIBRARY FliteVoice_USENGLISH_LIBRARY FliteVoice_CMULEX_LIBRARY
  FliteVoice_VOICE_LIBRARY)

if(FliteVoice_FOUND AND NOT TARGET FliteVoice::FliteVoice)
  add_library(FliteVoice::FliteVoice INTERFACE IMPORTED)
  # The voice needs the front end and lexicon, which need the core: that order.
  set_target_properties(FliteVoice::FliteVoice PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${FliteVoice_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES
      "${FliteVoice_VOICE_LIBRARY};${FliteVoice_USENGLISH_LIBRARY};${FliteVoice_CMULEX_LIBRARY};${FliteVoice_CORE_LIBRARY};m")
endif()
