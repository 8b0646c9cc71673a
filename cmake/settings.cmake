# Build settings shared with peers of the library. They become compile definitions of the logic.
set(QUILLET_SETTING_DEFINITIONS)
