# sl-SI: preferences

language = Jezik
