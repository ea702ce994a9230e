# he-IL: message
