// The settings stores moved to core/services (wallpaper_service, wake_word_service).
