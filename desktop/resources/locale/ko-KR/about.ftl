# ko-KR: about
