# he-IL: export bundle
