# he-IL: open url
