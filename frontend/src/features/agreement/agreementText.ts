// The wording the user accepts before the studio opens. Changing it means
// changing AGREEMENT_VERSION, so that everyone reads the new text once.

export const AGREEMENT_VERSION = '2026-10-29';

export const AGREEMENT_TITLE = 'Tessaloop End-User Licence Agreement and Terms of Service';

export const AGREEMENT_TEXT = `IMPORTANT: PLEASE READ THIS AGREEMENT CAREFULLY BEFORE USING TESSALOOP.
This End-User Licence Agreement and Terms of Service ("Agreement") is a legal agreement between you and Quillfen ("Quillfen", "we", "us") for the Tessaloop software, its embedded web interface, its local engine, its documentation and every update we provide (together, the "Software"). By ticking the box below and pressing "Agree and continue", you accept this Agreement. If you do not accept it, close the application and do not use the Software.

1. Licence grant
Subject to this Agreement, Quillfen grants you a personal, non-exclusive, non-transferable, revocable licence to install and use the Software on computers that you own or control, for making, editing, auditioning and exporting drum kits, programs and sample collections for your own music production, commercial or not.
You may install the Software on as many of your own computers as you use for your work, provided that only you, or the members of your own studio, use those copies. You may make one backup copy of the installer. Every right that this Agreement does not expressly grant remains with Quillfen and its licensors.

2. Restrictions
You may not sell, rent, lease, sublicense or otherwise distribute the Software itself, alone or bundled with other products, except as this Agreement allows. You may not use the Software to build a competing sample-management or kit-building product, or offer the Software's functions to others as a hosted service.
You may not remove or alter any notice of ownership in the Software, and you may not use the Software to infringe the rights of anyone else, including the rights in samples, recordings and artwork that you process with it.
Where the law allows you to study or adapt the Software despite this restriction, you may do so only to the extent the law allows.

3. Your content
The samples, kits, programs, expansions, artwork and notes that you create or process with the Software ("Your Content") remain yours. The factory presets, built-in grooves, pad layouts and default artwork that come with the Software may be used in Your Content without further permission, but may not be redistributed as a product of their own. Quillfen claims no ownership of Your Content and does not receive a copy of it: the Software works on your computer and keeps its library, its settings and your kits on your own storage.
You are responsible for having the rights to every sound and image that you import, transform or export, including the material of third-party sample packs and the output of language-model and image-generation servers that you connect.

4. Local services and connected applications
The Software runs a local engine on your computer that answers only on the loopback address. It can talk to a local language-model server, a local image-generation server, sibling applications and music hardware that you choose to connect. Those services and devices are not part of the Software; their makers' terms apply to them, and Quillfen is not responsible for their availability, their output or their behaviour.
Agents and tools that you allow to call the local engine act on your behalf and with your permissions. Review what a connected agent or application is allowed to do before you connect it, and disconnect it when you no longer need it.

5. Hardware, drives and data safety
The Software can write kits, programs and expansions to internal folders, removable drives, memory cards and the storage of music hardware. Writing to any storage can overwrite existing files. The Software asks for your confirmation before it writes kit data, and a stronger confirmation before it writes to an external drive. Before every transfer, back up every project, sequence and sample on the target storage to a separate drive.
Do not disconnect a drive, switch off a device or close the Software while a transfer runs. Quillfen accepts no liability for data lost through overwritten folders, disconnected media, file system corruption or hardware errors.

6. Updates
The Software may check for updates from Quillfen's release feed at start and once a day while it runs and, with your confirmation, download and install them. Every update package is verified against Quillfen's signing key before it is installed; a package whose signature does not match is refused. Updates are governed by this Agreement unless they come with terms of their own.
Quillfen may change, add or remove features in an update, and has no obligation to provide updates or support. Quillfen may stop offering updates for a version after a newer one has been released.

7. Disclaimer of warranties
THE SOFTWARE IS PROVIDED "AS IS" AND "AS AVAILABLE", WITHOUT WARRANTY OF ANY KIND. TO THE FULLEST EXTENT PERMITTED BY LAW, QUILLFEN DISCLAIMS ALL WARRANTIES, EXPRESS OR IMPLIED, INCLUDING WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE, ACCURACY AND NON-INFRINGEMENT.
Quillfen does not warrant that the Software will be free of errors, that it will work with every sampler, drive, file or service, or that the results of analysis, classification, kit generation or sound processing will meet your expectations.

8. Limitation of liability
TO THE FULLEST EXTENT PERMITTED BY LAW, QUILLFEN AND ITS PARTNERS SHALL NOT BE LIABLE FOR ANY INDIRECT, INCIDENTAL, SPECIAL, CONSEQUENTIAL OR PUNITIVE DAMAGES, OR FOR ANY LOSS OF DATA, PROJECTS, PROFITS, REVENUE OR GOODWILL, ARISING OUT OF OR IN CONNECTION WITH THE SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGES.
Where liability cannot be excluded, Quillfen's total liability is limited to the amount you paid for the Software in the twelve months before the claim. Nothing in this Agreement limits liability that the law does not allow to be limited.

9. Term, changes and general terms
This Agreement applies from the moment you accept it until it ends. It ends automatically if you fail to comply with it; you may end it at any time by deleting the Software. Sections 3, 5, 7, 8 and 9 survive its end.
Quillfen may revise this Agreement. A revised Agreement carries a new version and is shown to you again before the studio opens; continuing to use the Software means you accept the revision.
If any provision of this Agreement is held unenforceable, the rest remains in effect. Quillfen's failure to enforce any provision is not a waiver of it. You may not assign this Agreement without Quillfen's written consent; Quillfen may assign it to a successor of its business. This Agreement is the entire agreement between you and Quillfen about the Software and replaces any earlier understanding.`;
