# he-IL: about

about-vindle = אודות Vindle
