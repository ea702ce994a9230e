# he-IL: filesystem access
