### About box

about-vindle = About Vindle
about-vindle-version = Version
about-vindle-channel = Channel
about-vindle-build-time = Build Time
about-vindle-build-features = Build Features
about-vindle-commit-ref = Commit Ref
about-vindle-commit-time = Commit Time
about-vindle-visit-website = Website
about-vindle-visit-github = GitHub
about-vindle-visit-discord = Discord
about-vindle-visit-sponsor = Sponsor
