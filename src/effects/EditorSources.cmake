# The effects' editors. Each effect keeps its processor and its editor side by side in its folder;
# the sources listed here build into the editors' library, every other source of effects/ into the
# engine.
set(OVLIN_EFFECT_EDITOR_SOURCES
    effects/distortion/KelvaneProcessorUI.cpp
    effects/distortion/OverdriveUI.cpp
    effects/dynamics/BitCrusherUI.cpp
    effects/dynamics/ChanceSequenceUI.cpp
    effects/dynamics/CompressorGraphsUI.cpp
    effects/dynamics/CompressorUI.cpp
    effects/dynamics/EnvFollowerUI.cpp
    effects/dynamics/GaterMachineUI.cpp
    effects/dynamics/MBandCompressorUI.cpp
    effects/dynamics/TovalithGraphsUI.cpp
    effects/dynamics/TovalithUI.cpp
    effects/spectral/FIRImpulseFilterUI.cpp
    effects/spectral/HollowmereUI.cpp
    effects/spectral/IR_HistogramUI.cpp
    effects/spectral/VocoderUI.cpp
    effects/time/AudioVisualUI.cpp
    effects/time/DelayUI.cpp
    effects/time/GlitchMachineUI.cpp
    effects/time/GrainUI.cpp
    effects/time/LfoEffectsUI.cpp
    effects/time/MeasureViewerUI.cpp
    effects/time/Reverb_Editor.cpp
    effects/time/RingModUI.cpp
    effects/time/StereoizerUI.cpp
    effects/time/StutterUI.cpp
    effects/time/StutterViewerUI.cpp)
